/*
 * Shrinks an image by averaging, in one pass from top to bottom. Source rows are converted band by
 * band and added to running sums for one target row; when a source row belongs to a later target
 * row, the finished one is written and its sums are cleared. Memory beyond the result therefore
 * stays at one band plus a few arrays as long as the image is wide.
 */
#include "image_reduce.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quilp {

namespace {

// Source rows converted to 32 bits at once.
constexpr int kBandRows = 64;

}  // namespace

bool isIndexedFormat(QImage::Format format) {
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
           format == QImage::Format_Indexed8;
}

QImage reduceEvenly(const QImage& source, QSize target) {
    if (source.isNull() || target.isEmpty()) {
        return {};
    }
    const int width = source.width();
    const int height = source.height();
    // The result never grows beyond the source in either direction, so at least one source column
    // and row falls on each target pixel.
    target = target.boundedTo(source.size());
    QImage reduced(target, QImage::Format_ARGB32_Premultiplied);
    if (reduced.isNull()) {
        return {};
    }
    // Which target column each source column falls on.
    std::vector<int> column(static_cast<std::size_t>(width));
    // Five columns reduced to two map to 0, 0, 0, 1, 1. The product is taken in 64 bits because it
    // can exceed an int.
    for (int x = 0; x < width; ++x) {
        column[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * target.width() / width);
    }
    // Sums of blue, green, red and alpha per target column, and how many pixels each holds.
    std::vector<std::array<std::uint64_t, 4>> sums(static_cast<std::size_t>(target.width()));
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(target.width()));
    int targetRow = 0;
    const auto emitRow = [&] {
        auto* out = reinterpret_cast<QRgb*>(reduced.scanLine(targetRow));
        for (std::size_t t = 0; t < sums.size(); ++t) {
            // Adding half the count rounds to the nearest value: a sum of 7 over 2 pixels gives 4.
            // The minimum of 1 rules out a division by zero.
            const std::uint64_t n = std::max<std::uint64_t>(counts[t], 1);
            const auto mean = [&](int channel) {
                return static_cast<int>((sums[t][static_cast<std::size_t>(channel)] + n / 2) / n);
            };
            out[t] = qRgba(mean(2), mean(1), mean(0), mean(3));
            sums[t] = {};
            counts[t] = 0;
        }
        ++targetRow;
    };
    for (int top = 0; top < height; top += kBandRows) {
        const QImage band = source.copy(0, top, width, std::min(kBandRows, height - top))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (band.isNull()) {
            return {};
        }
        for (int y = 0; y < band.height(); ++y) {
            const int row =
                static_cast<int>(static_cast<std::int64_t>(top + y) * target.height() / height);
            // Crossing into a new target row closes the one before it, ahead of adding this row's
            // pixels.
            while (targetRow < row) {
                emitRow();
            }
            const auto* in = reinterpret_cast<const QRgb*>(band.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb pixel = in[x];
                auto& sum = sums[static_cast<std::size_t>(column[static_cast<std::size_t>(x)])];
                sum[0] += static_cast<std::uint64_t>(qBlue(pixel));
                sum[1] += static_cast<std::uint64_t>(qGreen(pixel));
                sum[2] += static_cast<std::uint64_t>(qRed(pixel));
                sum[3] += static_cast<std::uint64_t>(qAlpha(pixel));
                ++counts[static_cast<std::size_t>(column[static_cast<std::size_t>(x)])];
            }
        }
    }
    // The last target row has no successor to close it, so it is written here.
    while (targetRow < target.height()) {
        emitRow();
    }
    return reduced;
}

}  // namespace quilp
