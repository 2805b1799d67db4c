#pragma once

#include <QImage>
#include <QSize>

namespace quilp {

// True for images stored as colour-table indexes (palette and 1-, 2- and 4-bit pictures): Qt
// scales those by picking single source pixels, which turns fine patterns such as text or
// dithering into noise.
bool isIndexedFormat(QImage::Format format);

// The image reduced to the target size, each target pixel the average of the source pixels that
// fall on it (premultiplied, so transparent pixels add no colour). Converts a band of rows at a
// time: a large indexed image is never held at four bytes per pixel.
QImage reduceEvenly(const QImage& source, QSize target);

}  // namespace quilp
