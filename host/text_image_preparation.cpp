/*
 * Flattens an image to grey, makes its text dark on light, finds the text lines from the rows that
 * hold ink, then crops to the ink, scales it to a comfortable line height and adds a white margin.
 * Polarity has to be settled before thresholding, because ink is taken to be the darker side. A
 * line count of 0 means there is nothing to read, and the image returned with it is neither
 * cropped nor scaled.
 */
#include "text_image_preparation.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace quilp::host {

namespace {

// Past this a larger image only costs time: the recogniser's work grows with the pixels.
constexpr qint64 kMaxPreparedPixels = 16'000'000;
// Least distance between the darkest and lightest level present: an image spanning 200 to 240
// differs by 40 and counts as blank.
constexpr int kInkContrast = 48;

// Text on a transparent background must not turn black on black.
QImage toGrayOnWhite(const QImage& decoded) {
    QImage flat(decoded.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, decoded);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

// Estimates the background level from the outermost pixels; text touching an edge does not sway it
// unless it covers about half the border. The image must not be empty.
int borderMedian(const QImage& gray) {
    std::vector<uchar> levels;
    const int w = gray.width();
    const int h = gray.height();
    for (int x = 0; x < w; ++x) {
        levels.push_back(gray.constScanLine(0)[x]);
        levels.push_back(gray.constScanLine(h - 1)[x]);
    }
    for (int y = 0; y < h; ++y) {
        levels.push_back(gray.constScanLine(y)[0]);
        levels.push_back(gray.constScanLine(y)[w - 1]);
    }
    const auto middle = levels.begin() + std::ptrdiff_t(levels.size() / 2);
    // Only the middle element has to be in place, so a full sort is not needed. The count is even,
    // and this takes the upper of the two middle values.
    std::nth_element(levels.begin(), middle, levels.end());
    return *middle;
}

void invert(QImage& gray) {
    for (int y = 0; y < gray.height(); ++y) {
        uchar* line = gray.scanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            line[x] = uchar(255 - line[x]);
        }
    }
}

// Otsu's threshold; nullopt when the image has no two levels far enough apart to be text.
std::optional<int> inkThreshold(const QImage& gray) {
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            ++histogram[line[x]];
        }
    }
    int lowest = 0;
    while (lowest < 255 && histogram[lowest] == 0) {
        ++lowest;
    }
    int highest = 255;
    while (highest > 0 && histogram[highest] == 0) {
        --highest;
    }
    if (highest - lowest < kInkContrast) {
        return std::nullopt;
    }
    const double total = double(gray.width()) * gray.height();
    double sumAll = 0;
    for (int level = 0; level < 256; ++level) {
        sumAll += double(level) * double(histogram[level]);
    }
    double below = 0;
    double sumBelow = 0;
    double best = -1;
    int threshold = (lowest + highest) / 2;
    // Tries each level as the split, with that level itself on the dark side.
    for (int level = 0; level < 256; ++level) {
        below += double(histogram[level]);
        sumBelow += double(level) * double(histogram[level]);
        const double above = total - below;
        // With one side empty there is no mean to compare, and the division would be by zero.
        if (below == 0 || above == 0) {
            continue;
        }
        const double meanBelow = sumBelow / below;
        const double meanAbove = (sumAll - sumBelow) / above;
        // Grows when both sides hold many pixels and their means lie far apart. With 100 pixels at
        // 20 and 900 at 240, every split from 20 to 239 scores the same; the strict comparison
        // keeps the first, so the threshold is 20.
        const double between = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = level;
        }
    }
    return threshold;
}

struct Span {
    int start = 0;
    int end = 0;  // one past the last
    int length() const { return end - start; }
};

// Runs of rows (or columns) holding ink, gaps a glyph's own strokes leave joined.
std::vector<Span> inkRuns(const std::vector<bool>& ink) {
    std::vector<Span> runs;
    for (int i = 0; i < int(ink.size()); ++i) {
        if (!ink[i]) {
            continue;
        }
        if (!runs.empty() && runs.back().end == i) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({i, i + 1});
        }
    }
    std::vector<Span> joined;
    for (const Span& run : runs) {
        if (!joined.empty()) {
            const int gap = run.start - joined.back().end;
            // Joins when the gap is under a seventh of the longer neighbour. Beside a run of 14, a
            // gap of 1 joins (7 < 14) and a gap of 2 does not (14 < 14). The left neighbour is the
            // run as merged so far.
            if (gap * 7 < std::max(run.length(), joined.back().length())) {
                joined.back().end = run.end;
                continue;
            }
        }
        joined.push_back(run);
    }
    return joined;
}

}  // namespace

PreparedTextImage prepareTextImage(const QImage& decoded) {
    QImage gray = toGrayOnWhite(decoded);
    // Also catches an image that was null to begin with, before borderMedian reads its rows.
    if (gray.isNull() || gray.width() < 2 || gray.height() < 2) {
        return {gray, 0, 0};
    }
    // A mostly dark border means light text on a dark background.
    if (borderMedian(gray) < 128) {
        invert(gray);
    }
    const std::optional<int> threshold = inkThreshold(gray);
    if (!threshold) {
        return {gray, 0, 0};
    }

    std::vector<bool> inkRow(gray.height(), false);
    std::vector<bool> inkColumn(gray.width(), false);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            // Must include the threshold itself: in a clean two-level image it equals the ink's
            // own level.
            if (line[x] <= *threshold) {
                inkRow[y] = true;
                inkColumn[x] = true;
            }
        }
    }
    const std::vector<Span> rows = inkRuns(inkRow);
    std::vector<int> heights;
    for (const Span& line : rows) {
        // Rules and specks are no text lines.
        if (line.length() >= 3) {
            heights.push_back(line.length());
        }
    }
    if (heights.empty()) {
        return {gray, 0, 0};
    }
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    // The median keeps one tall heading or picture from setting the scale. This reorders the
    // heights, so afterwards only their number is of use.
    std::nth_element(heights.begin(), middle, heights.end());
    const int lineHeight = *middle;

    const int left = int(std::find(inkColumn.begin(), inkColumn.end(), true) - inkColumn.begin());
    // Searching from the right gives one past the last ink column: width 100 with ink up to column
    // 79 finds it at reverse index 20, so right is 80.
    const int right = gray.width() - int(std::find(inkColumn.rbegin(), inkColumn.rend(), true) -
                                         inkColumn.rbegin());
    // Uses the first and last of all runs, including those too thin to count as lines, so no ink
    // is cropped away.
    const QRect ink(QPoint(left, rows.front().start), QPoint(right - 1, rows.back().end - 1));

    double scale = double(kComfortableLineHeight) / lineHeight;
    const int margin = kComfortableLineHeight / 2;
    const double pixels = double(ink.width()) * ink.height() * scale * scale;
    if (pixels > double(kMaxPreparedPixels)) {
        // Pixels grow with the square of the scale, hence the root: an estimate four times over
        // the limit halves the scale. The margin is not counted.
        scale *= std::sqrt(double(kMaxPreparedPixels) / pixels);
    }
    // A very thin crop could round to 0, which would make an empty image.
    const QSize scaled(std::max(1, qRound(ink.width() * scale)),
                       std::max(1, qRound(ink.height() * scale)));
    // Smooth scaling may return another pixel format; the copy below relies on one byte per pixel.
    const QImage lines = gray.copy(ink)
                             .scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_Grayscale8);
    QImage prepared(scaled + QSize(2 * margin, 2 * margin), QImage::Format_Grayscale8);
    prepared.fill(255);
    // Copied row by row because the two images have different strides.
    for (int y = 0; y < lines.height(); ++y) {
        std::copy_n(lines.constScanLine(y), lines.width(), prepared.scanLine(y + margin) + margin);
    }
    // The height is reported after scaling, as recognize pads its crops in this image's pixels.
    return {prepared, int(heights.size()), qRound(lineHeight * scale)};
}

}  // namespace quilp::host
