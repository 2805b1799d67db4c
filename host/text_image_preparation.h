#pragma once

#include <QImage>

namespace quilp::host {

// A screenshot region made ready for the recogniser: dark text on white, its text lines scaled to
// the height the recogniser reads best, with a margin around them.
struct PreparedTextImage {
    QImage image;  // Format_Grayscale8
    int lineCount = 0;
    int lineHeight = 0;  // median height of a text line in `image`, in pixels
};

// The recogniser misreads Chinese whose lines are much shorter or taller than this.
inline constexpr int kComfortableLineHeight = 20;

PreparedTextImage prepareTextImage(const QImage& decoded);

}  // namespace quilp::host
