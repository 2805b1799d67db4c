// Where a pin window starts and what its hand-off folder holds: the main process's writer and
// the pin process's reader together.
#include "library/pin_image.h"
#include "shell/pin_window.h"

#include "common/errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quilp {
namespace {

// Encodes a one-colour image as real PNG bytes. The buffer writes straight into bytes, so no
// temporary file is needed.
QByteArray png(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs placePin over a table of image sizes, bounds and screens. The window size is limited first,
// then a remembered place wins, and otherwise the window is centred on the bounds and moved into
// the screen.
TEST(PinPlacementTest, SizeIsLimitedAndThePlaceIsRememberedOrCentred) {
    struct Case {
        QSize image;
        std::optional<QPointF> remembered;
        QRect bounds;
        QRect screen;
        QRectF expected;
    };
    const QRect normal(100, 50, 1100, 720);
    const QRect screen(0, 0, 1920, 1080);
    // The quick bar along the bottom edge of the screen, and a small screen.
    const QRect quickBar(0, 730, 1920, 350);
    // Width and height are limited separately, so 2000x1500 becomes 900x700 and 100x50 becomes
    // 180x140. The centre of normal is (100 + 550, 50 + 360) = (650, 410), which puts a 900x700
    // window at (200, 60). On the quick bar the centre is (960, 905) and the top would be 555, but
    // 555 + 700 passes 1080, so it becomes 380. An empty screen moves nothing. On a screen that is
    // too small the window keeps its size and starts at the top left corner.
    const Case cases[] = {
        {QSize(2000, 1500), std::nullopt, normal, screen, QRectF(200, 60, 900, 700)},
        {QSize(100, 50), std::nullopt, normal, screen, QRectF(560, 340, 180, 140)},
        {QSize(401, 299), std::nullopt, normal, screen, QRectF(449.5, 260.5, 401, 299)},
        {QSize(401, 299), std::nullopt, normal, QRect(), QRectF(449.5, 260.5, 401, 299)},
        {QSize(300, 200), QPointF(1500 - 300, 900 - 200), normal, screen,
         QRectF(1200, 700, 300, 200)},
        // Centred on the quick bar the pin would reach below the screen: moved up into it.
        {QSize(2000, 1500), std::nullopt, quickBar, screen, QRectF(510, 380, 900, 700)},
        {QSize(300, 200), std::nullopt, quickBar, screen, QRectF(810, 805, 300, 200)},
        {QSize(2000, 1500), std::nullopt, quickBar, QRect(), QRectF(510, 555, 900, 700)},
        // Bounds partly left of a second screen; a screen smaller than the window.
        {QSize(400, 300), std::nullopt, QRect(1800, 100, 300, 300), QRect(1920, 0, 1280, 1024),
         QRectF(1920, 100, 400, 300)},
        {QSize(2000, 1500), std::nullopt, normal, QRect(0, 0, 800, 600), QRectF(0, 0, 900, 700)},
        // A remembered place is kept as it is.
        {QSize(300, 200), QPointF(-40, 1000), normal, screen, QRectF(-40, 1000, 300, 200)},
    };
    for (const Case& c : cases) {
        // Starts as an invalid size, so the check below also fails if placePin never asks for a
        // remembered place.
        QSizeF asked;
        const QRectF placed = placePin(c.image, c.bounds, c.screen, [&](QSizeF window) {
            asked = window;
            return c.remembered;
        });
        EXPECT_EQ(placed, c.expected) << c.image.width() << "x" << c.image.height() << " on "
                                      << c.bounds.y() << ", screen " << c.screen.width();
        EXPECT_EQ(asked, c.expected.size()) << "a remembered place is asked for the window size";
    }
}

TEST(PinPlacementTest, EncodedImageSizeWithoutDecoding) {
    EXPECT_EQ(encodedImageSize(png(QSize(37, 21))), QSize(37, 21));
    // Bytes in no known image format give an invalid size instead of an exception.
    EXPECT_FALSE(encodedImageSize(QByteArray("not an image")).isValid());
}

// Points TMPDIR at a folder of the test's own, so hand-off folders are made where the test can
// look for them. The variable is unset while temp_ still exists, so no later test is sent to a
// folder that is gone.
class PinHandoffTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("TMPDIR", QFile::encodeName(temp_.path())); }
    void TearDown() override { qunsetenv("TMPDIR"); }
    QTemporaryDir temp_;
};

TEST_F(PinHandoffTest, TheWrittenFolderIsReadOnceAndRemoved) {
    const QByteArray image = png(QSize(320, 240));
    const QString request = writePinHandoff(image, QRectF(12.5, -30, 320, 240));
    // Only the path text of info is used later, so it still serves after take has removed the
    // folder.
    const QFileInfo info(request);
    EXPECT_EQ(info.fileName(), QStringLiteral("request.json"));
    EXPECT_TRUE(info.absolutePath().startsWith(temp_.path() + QStringLiteral("/quilp-pin-")));
    // The mask drops the file type bits and leaves the permissions: 0700 lets only the owner list
    // or enter the folder.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(info.absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // Taking the request uses it up: the image and geometry come back in memory, and the folder is
    // gone when take returns.
    const PinRequest taken = PinRequest::take(request);
    EXPECT_EQ(taken.image, image) << "the stored bytes, unchanged";
    EXPECT_EQ(taken.geometry, QRectF(12.5, -30, 320, 240));
    // The files and their folder go: nothing of the hand-off stays in the temporary folder.
    EXPECT_FALSE(QFileInfo::exists(info.absolutePath()));
}

// The sizes that come out obey the same limits as placePin. They follow the geometry in the
// request, since the 10x10 image is the same in both cases.
TEST_F(PinHandoffTest, TheReaderLimitsTheStartSize) {
    struct Case {
        QRectF asked;
        QSizeF opened;
    };
    for (const Case& c : {Case{QRectF(0, 0, 5000, 5000), QSizeF(900, 700)},
                          Case{QRectF(0, 0, 100, 50), QSizeF(180, 140)}}) {
        const QString request = writePinHandoff(png(QSize(10, 10)), c.asked);
        EXPECT_EQ(PinRequest::take(request).geometry.size(), c.opened);
    }
}

// Every unusable request must throw and leave the disk as it was, unlike a good one, whose folder
// take removes.
TEST_F(PinHandoffTest, UnusableRequestsFailAndChangeNoFile) {
    struct Case {
        const char* name;
        QByteArray request;
        bool withImage;
    };
    // A real PNG, so a request naming it can't fail merely because the image does not decode.
    const QString outside = temp_.filePath(QStringLiteral("outside.png"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(QSize(8, 8)));
    }
    // Everything but the image path is well formed here, so the path or the file behind it is the
    // only reason for a refusal.
    const auto requestNaming = [](const QString& image) {
        return QStringLiteral(R"({"image":"%1","x":1,"y":2,"width":300,"height":200})")
            .arg(image)
            .toUtf8();
    };
    // The folder name has the same prefix as the folders writePinHandoff makes, and own is the
    // full path of an image directly inside it.
    const QString folder = temp_.filePath(QStringLiteral("quilp-pin-case"));
    const QString own = folder + QStringLiteral("/image.png");
    const Case cases[] = {
        {"another file", requestNaming(outside), true},
        {"a relative name", requestNaming(QStringLiteral("image.png")), true},
        {"a detour to another file", requestNaming(folder + QStringLiteral("/../outside.png")),
         true},
        {"no image member", QByteArray(R"({"x":1,"y":2,"width":3,"height":4})"), true},
        {"a size that is no number",
         QByteArray(R"({"image":")") + own.toUtf8() +
             QByteArray(R"(","x":1,"y":2,"width":"300","height":200})"),
         true},
        {"not JSON", QByteArray("{\"image\": "), true},
        {"not an object", QByteArray("[1, 2]"), true},
        {"a missing image", requestNaming(own), false},
        {"an image that does not decode", requestNaming(own), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused request leaves its files behind, so each case starts from a new folder.
        // Otherwise "a missing image" would find the image of the case before it.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString request = folder + QStringLiteral("/request.json");
        {
            // The inner block closes the file, so its bytes are on disk before take reads them.
            QFile file(request);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.request);
        }
        // The case is picked by its name. If the name changes in the table alone, this case gets a
        // good PNG and no longer tests decoding.
        const QByteArray image =
            QLatin1String(c.name) == QLatin1String("an image that does not decode")
                ? QByteArray("garbage")
                : png(QSize(20, 20));
        if (c.withImage) {
            QFile file(own);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(image);
        }
        // After the throw the request is still there, the image exists just when this case wrote
        // one, and the file outside is untouched.
        EXPECT_THROW(PinRequest::take(request), MessageError);
        EXPECT_TRUE(QFile::exists(request));
        EXPECT_EQ(QFile::exists(own), c.withImage);
        EXPECT_TRUE(QFile::exists(outside));
    }
}

}  // namespace
}  // namespace quilp
