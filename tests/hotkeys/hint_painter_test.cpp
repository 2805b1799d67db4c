#include "host/hint_painter.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

using namespace host;

TEST(HintPainterTest, RowsByHeight) {
    // 114 pixels of fixed parts plus 49 for each row: 114 + 3 * 49 = 261.
    EXPECT_EQ(hintHeight(3), 261);
    // Each row changes over at 77 + 49 * n, and the rows end at 77 + 3 * 49 = 224, well above the
    // panel's bottom edge.
    const std::pair<int, int> cases[] = {{0, -1},  {76, -1}, {77, 0},  {125, 0},  {126, 1},
                                         {174, 1}, {175, 2}, {223, 2}, {224, -1}, {260, -1}};
    for (const auto& [y, row] : cases) {
        EXPECT_EQ(hintRowAt(y, 3), row) << "y " << y;
    }
    EXPECT_EQ(hintRowAt(80, 0), -1);
}

TEST(HintPainterTest, LabelSplitsAtTheFirstTwoSpaces) {
    const std::tuple<QString, QString, QString> cases[] = {
        {QStringLiteral("截图  Ctrl+Alt+A"), QStringLiteral("截图"), QStringLiteral("Ctrl+Alt+A")},
        {QStringLiteral("只有名称"), QStringLiteral("只有名称"), QString()},
        {QStringLiteral("一 个空格"), QStringLiteral("一 个空格"), QString()},
        {QStringLiteral("a  b  c"), QStringLiteral("a"), QStringLiteral("b  c")},
    };
    for (const auto& [label, name, shortcut] : cases) {
        const HintLabel split = splitHintLabel(label);
        EXPECT_EQ(split.name, name);
        EXPECT_EQ(split.shortcut, shortcut);
    }
}

QImage filled(QRgb colour) {
    QImage image(392, 261, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(HintPainterTest, NearlyBlackCapturesAreDiscarded) {
    EXPECT_TRUE(isDarkBackdrop(filled(qRgb(0, 0, 0))));
    EXPECT_TRUE(isDarkBackdrop(filled(qRgb(5, 5, 7))));   // 17 per sample
    EXPECT_FALSE(isDarkBackdrop(filled(qRgb(6, 6, 6))));  // 18 per sample
    EXPECT_FALSE(isDarkBackdrop(filled(qRgb(40, 90, 200))));
    // Only every 1024th pixel counts, starting with the first.
    QImage sparse = filled(qRgb(0, 0, 0));
    // i counts pixels row by row, so i % 392 is the column and i / 392 the row. This whitens 100
    // of 102312 pixels; averaged over the whole image they would add less than 1 and still count
    // as dark.
    for (int i = 0; i < 392 * 261; i += 1024) {
        sparse.setPixel(i % 392, i / 392, qRgb(255, 255, 255));
    }
    EXPECT_FALSE(isDarkBackdrop(sparse));
}

TEST(HintPainterTest, PanelColoursAndBackdrop) {
    const std::vector<HintRow> rows = {
        {QStringLiteral("quick"), QStringLiteral("快捷栏  Alt+Shift+C")},
        {QStringLiteral("disableHint"), QStringLiteral("暂停提示")}};
    // 17 is Ctrl's key code, -1 means no hovered row, and the null image means no backdrop.
    const QImage plain = paintHint({17, &rows, -1}, QImage());
    ASSERT_EQ(plain.size(), QSize(392, 212));
    EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 0);      // outside the shadow
    EXPECT_EQ(plain.pixel(24, 38), 0xFF5B48DBU);  // the logo, beside its letter
    // The panel's plain fill under its white wash: light and opaque.
    const QRgb panel = plain.pixel(300, 64);
    EXPECT_EQ(qAlpha(panel), 255);
    EXPECT_GT(qRed(panel), 240);

    // A hovered row changes only its own box.
    const QImage hovered = paintHint({17, &rows, 1}, QImage());
    // y 98 lies in row 0 (77 to 125) and y 147 in row 1 (126 to 174).
    EXPECT_EQ(hovered.pixel(20, 77 + 21), plain.pixel(20, 77 + 21));
    EXPECT_NE(hovered.pixel(20, 126 + 21), plain.pixel(20, 126 + 21));

    // A usable backdrop shows through, frosted.
    const QImage red = paintHint({17, &rows, -1}, filled(qRgb(220, 20, 20)));
    EXPECT_LT(qGreen(red.pixel(300, 64)), qGreen(panel) - 20);
}

// At 200 % the hint is drawn at twice the pixels, as every other window is: the same picture,
// with text twice as tall, and a screen capture of twice the pixels still fills it.
TEST(HintPainterTest, ScalesWithTheScreen) {
    const std::vector<HintRow> rows = {
        {QStringLiteral("quick"), QStringLiteral("快捷栏  Alt+Shift+C")},
        {QStringLiteral("disableHint"), QStringLiteral("暂停提示")}};
    const QImage single = paintHint({17, &rows, -1}, QImage());
    const QImage doubled = paintHint({17, &rows, -1}, QImage(), 2.0);
    ASSERT_EQ(doubled.size(), single.size() * 2);
    EXPECT_EQ(doubled.devicePixelRatio(), 2.0);
    EXPECT_EQ(doubled.pixel(48, 76), single.pixel(24, 38));  // the logo at twice the place
    // The title's ink: rows of dark pixels in its band, twice as many at 200 %.
    const auto inkRows = [](const QImage& image, int top, int bottom, int left, int right) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                if (qGray(image.pixel(x, y)) < 100) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    };
    const int inkSingle = inkRows(single, 18, 44, 68, 283);
    EXPECT_GT(inkSingle, 8);
    EXPECT_NEAR(inkRows(doubled, 36, 88, 136, 566), 2 * inkSingle, 3);

    QImage capture = filled(qRgb(220, 20, 20)).scaled(single.size() * 2);
    capture.setDevicePixelRatio(2.0);
    const QImage red = paintHint({17, &rows, -1}, capture, 2.0);
    EXPECT_LT(qGreen(red.pixel(2 * 300, 2 * 64)), 220);
    EXPECT_LT(qGreen(red.pixel(2 * 370, 2 * 190)), 220) << "the backdrop fills the panel";
}

}  // namespace
}  // namespace quilp
