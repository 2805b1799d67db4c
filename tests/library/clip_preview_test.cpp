/*
 * Tests how clips become previews: images reduced to small PNGs, texts cut to length, and the
 * widgets that show both. The image tests save a picture in a store, then ask the cache for it
 * with a clip that carries only metadata, so the pixels must come back through the store. The
 * cache answers with a future, which the tests wait on before looking at the result. Id and save
 * time together name a cached preview, so several tests change only the save time to force a new
 * request. The remaining tests need no store and call the size, encoding, text and theme code
 * directly.
 */
#include "library/clip_preview.h"
#include "library/clip_text.h"
#include "ui/glass_theme.h"

#include "common/errors.h"
#include "store/store.h"
#include "support/future.h"
#include "support/temp_folder.h"

#include <QBuffer>
#include <QFontInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::pump;
using test::wait;

QByteArray pngOf(QSize size, QColor colour = QColor(0x20, 0x80, 0xC0)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bytes that don't decode give a null image, whose size is 0x0, so a broken PNG shows up as a size
// mismatch.
QSize sizeOfPng(const QByteArray& png) {
    return QImage::fromData(png, "PNG").size();
}

// Each test gets its own folder, store and cache. The members must stay in this order: the store's
// initialiser asks the folder for a path, and the cache's takes the store. Destruction runs the
// other way, so the folder goes last.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    ThumbnailCacheTest()
        : store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")))))
        , cache_(store_) {}

    Clip saveImage(QSize size) {
        const QString id = wait(store_->save(pngOf(size), std::nullopt));
        Clip clip = *wait(store_->load(id));
        // Dropping the bytes leaves the cache no way to take the picture from the clip itself.
        clip.image.reset();
        return clip;
    }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    ThumbnailCache cache_;
};

// The bounds are 512x384, and the tighter side sets the scale: 1000x3000 is limited by its height,
// 384/3000 = 0.128, which gives 128x384. A side that would round to 0 is kept at 1: 5000x1 scales
// to 512x0.1 and becomes 512x1.
TEST(PreviewSizeTest, FitsInsideTheBoundsWithoutEnlarging) {
    struct Case {
        QSize image;
        QSize preview;
    };
    const Case cases[] = {
        {{256, 100}, {256, 100}}, {{2048, 384}, {512, 96}}, {{1000, 3000}, {128, 384}},
        {{5000, 1}, {512, 1}},    {{512, 384}, {512, 384}}, {{1, 5000}, {1, 384}},
        {{1025, 10}, {512, 5}},  // 4.995 rounds to 5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThumbnailCache::previewSize(c.image), c.preview)
            << c.image.width() << "x" << c.image.height();
    }
    // The minimum of 1 pixel doesn't apply to an image that has no width to begin with.
    EXPECT_TRUE(ThumbnailCache::previewSize({0, 10}).isEmpty());
}

TEST(PreviewTextTest, CutsAfter1600Characters) {
    const QString exact(1600, u'字');
    EXPECT_EQ(previewText(exact), exact);
    // One character over the limit is replaced by the ellipsis, so this result is as long as its
    // input.
    const QString longer(1601, u'字');
    EXPECT_EQ(previewText(longer), QString(1600, u'字') + QStringLiteral("…"));
    EXPECT_EQ(clipKindLabel(ClipKind::image), QStringLiteral("图片"));
    EXPECT_EQ(clipKindLabel(ClipKind::link), QStringLiteral("链接"));
    // An unknown kind falls back to the label for text.
    EXPECT_EQ(clipKindLabel(QStringLiteral("other")), QStringLiteral("文本"));
}

TEST(PreviewTextTest, SameClipMetadataIgnoresImageBytes) {
    Clip a{QStringLiteral("a"), ClipKind::text, QStringLiteral("x"), std::nullopt, false, 1, 2};
    Clip withImage = a;
    withImage.image = QByteArray("png");
    EXPECT_TRUE(sameClipMetadata({a}, {withImage}));
    Clip used = a;
    used.lastUsedAt = 3;
    EXPECT_FALSE(sameClipMetadata({a}, {used}));
    // Lists of different length differ, even when the entries they share are equal.
    EXPECT_FALSE(sameClipMetadata({a}, {a, a}));
}

TEST_F(ThumbnailCacheTest, ComputesAReducedPng) {
    const Clip clip = saveImage({2048, 384});
    const ThumbnailCache::Preview preview = cache_.get(clip);
    // Checked before the future is awaited: the key is listed from the request on, not from the
    // moment the preview is ready.
    EXPECT_EQ(cache_.keys(), QStringList{clip.id + u':' + QString::number(clip.updatedAt)});
    const std::optional<QByteArray> png = pump(preview);
    ASSERT_TRUE(png);
    EXPECT_EQ(sizeOfPng(*png), QSize(512, 96));
    // A second request is served from the cache.
    EXPECT_TRUE(cache_.get(clip).isFinished());
}

// A record that isn't in the store completes with an empty result, while bytes that can't be
// decoded throw. The two outcomes must stay distinct.
TEST_F(ThumbnailCacheTest, NothingForRecordsWithoutAnImageAndAnErrorForBrokenBytes) {
    Clip missing{QString(64, u'0'), ClipKind::image, QStringLiteral("图片"), {}, false, 5, 5};
    EXPECT_FALSE(pump(cache_.get(missing)));
    EXPECT_THROW(ThumbnailCache::encodePreview(QByteArray("not an image")), MessageError);
}

// Palette and 1-bit pictures (scans, text screenshots saved by other tools) are reduced by
// averaging: a fine two-colour pattern previews as its mean colour, not as scattered pixels.
TEST(IndexedPreviewTest, AFinePatternPreviewsAsItsMeanColour) {
    struct Case {
        const char* name;
        QImage::Format format;
        QSize size;
        QRgb first;
        QRgb second;
        QSize preview;
    };
    const Case cases[] = {
        {"1-bit black and white",
         QImage::Format_Mono,
         {2000, 300},
         qRgb(0, 0, 0),
         qRgb(255, 255, 255),
         {512, 77}},
        {"1-bit, width not a multiple of 8",
         QImage::Format_Mono,
         {1030, 1030},
         qRgb(0, 0, 0),
         qRgb(255, 255, 255),
         {384, 384}},
        {"1-bit least significant bit first",
         QImage::Format_MonoLSB,
         {1600, 400},
         qRgb(20, 40, 200),
         qRgb(240, 220, 20),
         {512, 128}},
        {"palette with a transparent colour",
         QImage::Format_Indexed8,
         {1200, 900},
         qRgba(0, 0, 0, 0),
         qRgb(200, 0, 0),
         {512, 384}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage pattern(c.size, c.format);
        // In these formats setPixel takes an index into this table, not a colour, so the table
        // must be set before the pixels. Index (x + y) % 2 makes a checkerboard of single pixels.
        pattern.setColorTable({c.first, c.second});
        for (int y = 0; y < pattern.height(); ++y) {
            for (int x = 0; x < pattern.width(); ++x) {
                pattern.setPixel(x, y, static_cast<uint>((x + y) % 2));
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(pattern.save(&buffer, "PNG"));
        // The file really holds colour indexes (PNG colour type 3).
        ASSERT_EQ(png.at(25), 3);

        const std::optional<QByteArray> encoded = ThumbnailCache::encodePreview(png);
        ASSERT_TRUE(encoded);
        // For this format pixel() returns the stored premultiplied values, so they compare
        // directly with the premultiplied mean below.
        const QImage preview =
            QImage::fromData(*encoded, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(preview.size(), c.preview);
        // Averaged as premultiplied colours: a transparent pixel adds no colour.
        const QRgb a = qPremultiply(c.first);
        const QRgb b = qPremultiply(c.second);
        // For the transparent and red palette this gives red (0 + 200) / 2 = 100 and alpha (0 +
        // 255) / 2 = 127.
        const QRgb expected = qRgba((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2,
                                    (qBlue(a) + qBlue(b)) / 2, (qAlpha(a) + qAlpha(b)) / 2);
        int off = 0;
        for (int y = 0; y < preview.height(); ++y) {
            for (int x = 0; x < preview.width(); ++x) {
                const QRgb got = preview.pixel(x, y);
                // The tolerance leaves room for uneven sampling but not for scattered pixels:
                // around a mean of 127 it accepts 103 to 151, so pure black or white fails.
                const auto far = [](int a, int b) {
                    return std::abs(a - b) > 24;
                };
                if (far(qRed(got), qRed(expected)) || far(qGreen(got), qGreen(expected)) ||
                    far(qBlue(got), qBlue(expected)) || far(qAlpha(got), qAlpha(expected))) {
                    // Counted rather than expected one by one, since a 512x384 preview could
                    // otherwise report 196608 failures.
                    ++off;
                }
            }
        }
        EXPECT_EQ(off, 0) << "pixels away from the pattern's mean colour";
    }
}

TEST_F(ThumbnailCacheTest, PreviewsCompleteOneAfterAnotherInRequestOrder) {
    QList<ThumbnailCache::Preview> previews;
    QStringList finished;
    std::vector<std::unique_ptr<QFutureWatcher<std::optional<QByteArray>>>> watchers;
    for (int i = 0; i < 4; ++i) {
        // Each later picture is smaller, so finishing by cost instead of by request would change
        // the order.
        const Clip clip = saveImage({900 - i * 100, 700});
        previews << cache_.get(clip);
        auto watcher = std::make_unique<QFutureWatcher<std::optional<QByteArray>>>();
        QObject::connect(watcher.get(), &QFutureWatcherBase::finished,
                         [&finished, i] { finished << QString::number(i); });
        // Set after connecting, so that the finished signal can't be missed.
        watcher->setFuture(previews.back());
        watchers.push_back(std::move(watcher));
    }
    for (const auto& preview : previews) {
        ASSERT_TRUE(pump(preview));
    }
    // A future can be finished before its watcher's signal has been delivered, so the four signals
    // are awaited separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 4; }, 5000));
    EXPECT_EQ(finished, (QStringList{"0", "1", "2", "3"}));
}

TEST_F(ThumbnailCacheTest, KeepsTheMostRecentlyRequested48) {
    // One stored image under 50 keys: each save time gives a new key.
    Clip clip = saveImage({64, 48});
    // Keeping the futures lets the test examine entries the cache has already evicted.
    QList<ThumbnailCache::Preview> previews;
    for (int i = 0; i < 50; ++i) {
        clip.updatedAt = 1000 + i;
        previews << cache_.get(clip);
    }
    const auto key = [&](int i) -> QString {
        return clip.id + u':' + QString::number(1000 + i);
    };
    EXPECT_EQ(cache_.keys().size(), 48);
    // Times 1000 to 1049 were requested; 1000 and 1001 fell out, so 1002 is now the oldest.
    EXPECT_EQ(cache_.keys().front(), key(2));
    // The second entry waited behind the first one's computation and was evicted before its
    // turn: it completes with nothing. (The first may have loaded before it was evicted.)
    pump(previews.front());
    EXPECT_FALSE(pump(previews.at(1)));
    EXPECT_TRUE(pump(previews.back()));

    // Asked again, an entry moves to the end.
    clip.updatedAt = 1002;
    cache_.get(clip);
    EXPECT_EQ(cache_.keys().back(), key(2));
    // Moving 1002 to the end leaves 1003 as the next to be evicted, and the count stays the same
    // because nothing was added.
    EXPECT_EQ(cache_.keys().front(), key(3));
    EXPECT_EQ(cache_.keys().size(), 48);
}

TEST_F(ThumbnailCacheTest, ClearingLetsQueuedPreviewsCompleteWithNothing) {
    QList<ThumbnailCache::Preview> previews;
    for (int i = 0; i < 3; ++i) {
        previews << cache_.get(saveImage({300 + i, 200}));
    }
    cache_.clear();
    EXPECT_TRUE(cache_.keys().isEmpty());
    // The first may have loaded already; those queued behind it decode nothing.
    pump(previews.at(0));
    EXPECT_FALSE(pump(previews.at(1)));
    EXPECT_FALSE(pump(previews.at(2)));
}

TEST_F(ThumbnailCacheTest, PreviewImageShowsPictureOrBrokenIcon) {
    Clip clip = saveImage({1000, 3000});
    ClipPreviewImage view(cache_, clip);
    view.resize(200, 160);
    EXPECT_EQ(view.status(), ClipPreviewImage::Status::Pending);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.status() != ClipPreviewImage::Status::Pending; }, 5000));
    EXPECT_EQ(view.status(), ClipPreviewImage::Status::Shown);
    // The picture has the preview size for 1000x3000, independent of the 200x160 widget.
    EXPECT_EQ(view.picture().size(), QSize(128, 384));

    // Saved again: a new key, so a new preview; the old picture stays until it is ready.
    clip.updatedAt += 1;
    view.setClip(clip);
    EXPECT_EQ(view.status(), ClipPreviewImage::Status::Pending);
    EXPECT_FALSE(view.picture().isNull());
    EXPECT_EQ(cache_.keys().size(), 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.status() == ClipPreviewImage::Status::Shown; }, 5000));

    // Unchanged clip: nothing is asked again.
    view.setClip(clip);
    EXPECT_EQ(cache_.keys().size(), 2);

    // The image was purged meanwhile.
    wait(store_->modify(clip.id, true, std::nullopt));
    // Without a new key the cache could still answer with the preview finished earlier, and the
    // purge would go unnoticed.
    clip.updatedAt += 1;
    view.setClip(clip);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.status() == ClipPreviewImage::Status::Broken; }, 5000));
}

TEST(ClipTextViewTest, ShowsAtMostTheGivenLinesWithAnEllipsis) {
    ClipTextView view(3);
    view.resize(400, 200);
    view.setText(QStringLiteral("一\n二\n三"));
    EXPECT_EQ(view.shownLines(), (QStringList{"一", "二", "三"}));
    view.setText(QStringLiteral("一\n二\n三\n四"));
    EXPECT_EQ(view.shownLines(), (QStringList{"一", "二", "三…"}));
    // There is no line break here, so the lines come from wrapping at the widget's width, and the
    // limit must hold for them too.
    view.setText(QString(2000, u'字'));
    const QStringList lines = view.shownLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.back().endsWith(u'…'));
}

TEST(GlassThemeTest, UsesTheInstalledCjkFont) {
    const GlassTheme theme = GlassTheme::light();
    // QFontInfo reports the font actually resolved, not the family requested, so this fails on a
    // machine where the font is not installed.
    EXPECT_EQ(QFontInfo(theme.font).family(), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(theme.palette.color(QPalette::WindowText), glass::kText);
}

}  // namespace
}  // namespace quilp
