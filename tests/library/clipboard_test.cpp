#include "library/clipboard.h"

#include "support/temp_folder.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quilp {
namespace {

// These tests own the X clipboard of the test display: another program's offer is made by
// xclip or by clipboard_offer (several types at once), each started and ended here.
class ClipboardTest : public ::testing::Test {
protected:
    ClipboardTest() : clipboard_(QGuiApplication::clipboard()) {}
    // Stops the clipboard_offer processes that the test started. Terminating first gives each up
    // to 3 seconds to leave; deleting a QProcess that still runs kills it. Owners started through
    // xclip are not in this list.
    ~ClipboardTest() override {
        for (QProcess* process : offers_) {
            process->terminate();
            process->waitForFinished(3000);
            delete process;
        }
    }

    // The offering programs take content as a path, which also lets bytes such as PNG data pass
    // without any quoting or conversion.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.file(name);
        test::writeFile(path, bytes);
        return path;
    }

    // Runs xclip to its end while this process keeps serving the clipboard; its output.
    QByteArray xclip(const QStringList& arguments) {
        QProcess process;
        // A local event loop instead of waitForFinished: when this process owns the clipboard,
        // xclip waits for an answer that only a running loop can give, and blocking here would
        // leave both waiting.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Ends the loop after 10 seconds if xclip is stuck, and the state check below then reports
        // it. If xclip finishes sooner, the timer's call is dropped along with the loop.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        process.start(
            QStringLiteral("xclip"),
            QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + arguments);
        loop.exec();
        EXPECT_EQ(process.state(), QProcess::NotRunning) << "xclip hangs";
        return process.readAllStandardOutput();
    }

    // Makes xclip own the clipboard with one type, then waits until this process has noticed.
    // seenAs: the type under which Qt shows the offer, when it differs from the X target.
    void offerByXclip(const QString& type, const QByteArray& bytes, const QString& seenAs = {}) {
        const QString path = file(QStringLiteral("offer"), bytes);
        // Noted before xclip starts, so the change it causes counts as new.
        const int changes = changes_;
        // xclip stays in the background as the owner: it must not hold the test's output open.
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), type, QStringLiteral("-i"), path});
        // The process that ends here is the one in front; its background copy owns the clipboard.
        // The end therefore does not prove that this process has seen the change, which is what
        // the next call waits for.
        ASSERT_TRUE(process.waitForFinished(10000));
        awaitOffer(changes, seenAs.isEmpty() ? type : seenAs, bytes);
    }

    // Makes clipboard_offer own the clipboard with several types at once.
    void offer(const QList<std::pair<QString, QByteArray>>& content) {
        QStringList arguments;
        int n = 0;
        for (const auto& [type, bytes] : content) {
            arguments << type << file(QStringLiteral("part%1").arg(n++), bytes);
        }
        const int changes = changes_;
        auto* process = new QProcess;
        offers_ << process;
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral(CLIPBOARD_OFFER_PATH), arguments);
        ASSERT_TRUE(process->waitForReadyRead(10000)) << "clipboard_offer did not start";
        awaitOffer(changes, content.back().first, content.back().second);
    }

    // Waits until the offer is on the clipboard and its change has been announced here.
    void awaitOffer(int changesBefore, const QString& type, const QByteArray& bytes) {
        // Both conditions are needed. Equal bytes alone could come from the offer before, as when
        // the same BMP is offered twice; a higher count alone does not show that the new bytes can
        // be read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Fetched anew on each try, since the data object may be replaced when the
                // clipboard changes.
                const QMimeData* data = clipboard_->mimeData();
                return changes_ > changesBefore && data != nullptr && data->data(type) == bytes;
            },
            5000))
            << "the clipboard change was not noticed: " << changes_ << " changes, "
            << clipboard_->mimeData()->formats().join(u',').toStdString() << " "
            << clipboard_->mimeData()->data(type).toStdString();
        QCoreApplication::processEvents();
    }

    void SetUp() override {
        // The clipboard outlives the test. Tying the connection to context_ ends it with the
        // fixture, so that a later change does not reach a destroyed object.
        QObject::connect(clipboard_, &QClipboard::changed, &context_, [this](QClipboard::Mode m) {
            // X11 also has a primary selection, whose changes arrive through the same signal and
            // must not be counted.
            if (m == QClipboard::Clipboard) {
                ++changes_;
            }
        });
    }

    test::TempFolder folder_;
    // Belongs to the application, so the fixture does not delete it.
    QClipboard* clipboard_;
    QObject context_;
    int changes_ = 0;
    QList<QProcess*> offers_;
};

QImage sampleImage() {
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The factors keep each channel within a byte: at most 39 * 6 = 234 for red and 29 * 8
            // = 232 for green.
            image.setPixel(x, y, qRgb(x * 6, y * 8, 120));
        }
    }
    return image;
}

// The last argument is passed as Qt's quality: -1 takes the default of the format, and 0 asks PNG
// for the strongest compression.
QByteArray encoded(const QImage& image, const char* format, int compression = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, compression);
    return bytes;
}

TEST_F(ClipboardTest, ReadsTheOfferedPngBytesUnchanged) {
    // Maximum compression: Qt's own encoding would give other bytes.
    const QByteArray png = encoded(sampleImage(), "PNG", 0);
    // If both encodings were equal, a reader that decodes and encodes again would pass unnoticed.
    ASSERT_NE(png, encoded(sampleImage(), "PNG"));
    offerByXclip(QStringLiteral("image/png"), png);
    QtClipboard reader(clipboard_);
    EXPECT_EQ(reader.readImage(), png);
    // Reading does not use up the content; a second read gives the same bytes.
    EXPECT_EQ(reader.readImage(), png);
    EXPECT_FALSE(reader.readText());
    EXPECT_FALSE(reader.holdsSecret());
}

TEST_F(ClipboardTest, EncodesOtherImageFormatsToTheSamePngEachTime) {
    const QByteArray bmp = encoded(sampleImage(), "BMP");
    offerByXclip(QStringLiteral("image/bmp"), bmp);
    const std::optional<QByteArray> first = QtClipboard(clipboard_).readImage();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith("\x89PNG"));
    // QImage compares the pixel format too, so the decoded image is brought to RGB32 before the
    // comparison.
    EXPECT_EQ(QImage::fromData(*first, "PNG").convertToFormat(QImage::Format_RGB32), sampleImage());

    // The same content offered again yields the same bytes, so the same fingerprint.
    offerByXclip(QStringLiteral("image/bmp"), bmp);
    // Each read uses a new QtClipboard, so the equal bytes do not come from something kept in the
    // first object.
    EXPECT_EQ(QtClipboard(clipboard_).readImage(), first);
}

TEST_F(ClipboardTest, ReadsTextAndNoticesEveryChange) {
    QtClipboard reader(clipboard_);
    // xclip offers the X target UTF8_STRING, which Qt lists as text/plain; waiting for the X name
    // would not find the text.
    offerByXclip(QStringLiteral("UTF8_STRING"), QStringLiteral("复制的文字 1").toUtf8(),
                 QStringLiteral("text/plain"));
    EXPECT_EQ(reader.readText(), QStringLiteral("复制的文字 1"));
    EXPECT_FALSE(reader.readImage());
    offerByXclip(QStringLiteral("UTF8_STRING"), QStringLiteral("第二段").toUtf8(),
                 QStringLiteral("text/plain"));
    EXPECT_EQ(reader.readText(), QStringLiteral("第二段"));
}

TEST_F(ClipboardTest, SecretOnlyWhenThePasswordManagerHintSaysSecret) {
    struct Case {
        const char* hint;  // nullptr: no hint offered
        bool secret;
    };
    // The hint's value decides, not its presence: "public" is offered under the same type and does
    // not count as secret.
    for (const Case& c : {Case{"secret", true}, Case{"public", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.hint ? c.hint : "no hint");
        QList<std::pair<QString, QByteArray>> content{
            {QStringLiteral("text/plain"), QByteArray("hunter2")}};
        if (c.hint != nullptr) {
            content.append({QtClipboard::kSecretHintType, QByteArray(c.hint)});
        }
        offer(content);
        QtClipboard reader(clipboard_);
        EXPECT_EQ(reader.holdsSecret(), c.secret);
        // readText returns the text even when it is marked secret, so a caller has to ask
        // holdsSecret itself.
        EXPECT_EQ(reader.readText(), QStringLiteral("hunter2"));
    }
}

TEST_F(ClipboardTest, AnOfferWithPngAndTextGivesBoth) {
    const QByteArray png = encoded(sampleImage(), "PNG", 0);
    offer({{QStringLiteral("image/png"), png}, {QStringLiteral("text/plain"), QByteArray("alt")}});
    QtClipboard reader(clipboard_);
    EXPECT_EQ(reader.readImage(), png);
    EXPECT_EQ(reader.readText(), QStringLiteral("alt"));
}

TEST_F(ClipboardTest, WritesReachOtherPrograms) {
    QtClipboard writer(clipboard_);
    writer.writeText(QStringLiteral("写给别的程序"));
    EXPECT_EQ(QString::fromUtf8(xclip({QStringLiteral("-o")})), QStringLiteral("写给别的程序"));
    EXPECT_EQ(writer.readText(), QStringLiteral("写给别的程序"));

    const QByteArray png = encoded(sampleImage(), "PNG", 0);
    writer.writeImage(png);
    // TARGETS asks the owner for its list of types, which shows what another program could choose
    // from.
    const QByteArray targets =
        xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("image/png")}),
              png);
    // Read back, the image keeps its bytes: copying a record back does not make a new one.
    EXPECT_EQ(writer.readImage(), png);
}

}  // namespace
}  // namespace quilp
