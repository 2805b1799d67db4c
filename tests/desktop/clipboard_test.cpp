#include "desktop/clipboard.h"
#include "desktop/x11_selection_reader.h"

#include "support/temp_folder.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace quilp {
namespace {

// These tests own the X clipboard of the test display: another program's offer is made by
// xclip or by clipboard_offer (several types at once), each started and ended here.
class ClipboardTest : public ::testing::Test {
protected:
    ClipboardTest() : clipboard_(QGuiApplication::clipboard()) {}
    ~ClipboardTest() override {
        for (QProcess* process : offers_) {
            process->terminate();
            process->waitForFinished(3000);
            delete process;
        }
    }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = folder_.file(name);
        test::writeFile(path, bytes);
        return path;
    }

    // Runs xclip to its end while this process keeps serving the clipboard; its output.
    QByteArray xclip(const QStringList& arguments) {
        QProcess process;
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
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
        const int changes = changes_;
        // xclip stays in the background as the owner: it must not hold the test's output open.
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-t"), type, QStringLiteral("-i"), path});
        ASSERT_TRUE(process.waitForFinished(10000));
        awaitOffer(changes, seenAs.isEmpty() ? type : seenAs, bytes);
    }

    // Makes clipboard_offer own the clipboard with several types at once. late: the owner answers
    // each type's first request with nothing, and this waits only for the change.
    void offer(const QList<std::pair<QString, QByteArray>>& content, bool late = false) {
        QStringList arguments;
        if (late) {
            arguments << QStringLiteral("--empty-first");
        }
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
        if (late) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return changes_ > changes; }, 5000));
            return;
        }
        awaitOffer(changes, content.back().first, content.back().second);
    }

    // Waits until the offer is on the clipboard and its change has been announced here.
    void awaitOffer(int changesBefore, const QString& type, const QByteArray& bytes) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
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
        QObject::connect(clipboard_, &QClipboard::changed, &context_, [this](QClipboard::Mode m) {
            if (m == QClipboard::Clipboard) {
                ++changes_;
            }
        });
    }

    test::TempFolder folder_;
    QClipboard* clipboard_;
    QObject context_;
    int changes_ = 0;
    QList<QProcess*> offers_;
};

QImage sampleImage() {
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x * 6, y * 8, 120));
        }
    }
    return image;
}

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
    ASSERT_NE(png, encoded(sampleImage(), "PNG"));
    offerByXclip(QStringLiteral("image/png"), png);
    QtClipboard reader(clipboard_);
    EXPECT_EQ(reader.readImage(), png);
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
    EXPECT_EQ(QImage::fromData(*first, "PNG").convertToFormat(QImage::Format_RGB32), sampleImage());

    // The same content offered again yields the same bytes, so the same fingerprint.
    offerByXclip(QStringLiteral("image/bmp"), bmp);
    EXPECT_EQ(QtClipboard(clipboard_).readImage(), first);
}

TEST_F(ClipboardTest, ReadsTextAndNoticesEveryChange) {
    QtClipboard reader(clipboard_);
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
    const QByteArray targets =
        xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS")});
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    EXPECT_EQ(xclip({QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("image/png")}),
              png);
    // Read back, the image keeps its bytes: copying a record back does not make a new one.
    EXPECT_EQ(writer.readImage(), png);
}

TEST_F(ClipboardTest, AnEmptyAnswerIsNotRemembered) {
    offer({{QStringLiteral("text/plain"), QByteArray("ready now")}}, true);
    QtClipboard reader(clipboard_);
    EXPECT_EQ(reader.readText().value_or(QString()), QString());
    EXPECT_EQ(reader.readText(), QStringLiteral("ready now"));
}

// The reader that takes other programs' offers off the UI thread, read here on a worker as the
// capture does.
class SelectionReaderTest : public ClipboardTest {
protected:
    void SetUp() override {
        ClipboardTest::SetUp();
        reader_ = X11SelectionReader::open(qgetenv("DISPLAY"));
        ASSERT_TRUE(reader_);
    }
    std::optional<ClipboardSnapshot> read() {
        QFuture<std::optional<ClipboardSnapshot>> reading =
            QtConcurrent::run([this] { return reader_->read(std::chrono::milliseconds(10000)); });
        // This process may own the clipboard itself: its loop must run to answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reading.isFinished(); }, 20000));
        return reading.result();
    }
    std::unique_ptr<X11SelectionReader> reader_;
};

TEST_F(SelectionReaderTest, ReadsByTheCaptureRules) {
    const QByteArray png = encoded(sampleImage(), "PNG", 0);
    struct Case {
        const char* name;
        QList<std::pair<QString, QByteArray>> offer;
        bool secret;
        std::optional<QByteArray> image;
        std::optional<QByteArray> text;
    };
    const Case cases[] = {
        {"text",
         {{QStringLiteral("text/plain"), QStringLiteral("复制的文字").toUtf8()}},
         false,
         std::nullopt,
         QStringLiteral("复制的文字").toUtf8()},
        {"png", {{QStringLiteral("image/png"), png}}, false, png, std::nullopt},
        {"png wins over text",
         {{QStringLiteral("image/png"), png}, {QStringLiteral("text/plain"), QByteArray("alt")}},
         false,
         png,
         std::nullopt},
        {"secret",
         {{QStringLiteral("text/plain"), QByteArray("hunter2")},
          {QtClipboard::kSecretHintType, QByteArray("secret")}},
         true,
         std::nullopt,
         std::nullopt},
        {"a hint that is not secret",
         {{QStringLiteral("text/plain"), QByteArray("public")},
          {QtClipboard::kSecretHintType, QByteArray("public")}},
         false,
         std::nullopt,
         QByteArray("public")},
        // Several megabytes travel in pieces.
        {"large text",
         {{QStringLiteral("text/plain"), QByteArray(6 * 1024 * 1024, 'q')}},
         false,
         std::nullopt,
         QByteArray(6 * 1024 * 1024, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.offer);
        const std::optional<ClipboardSnapshot> snapshot = read();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->secret, c.secret);
        EXPECT_EQ(snapshot->image, c.image);
        EXPECT_EQ(snapshot->textUtf8, c.text);
    }
}

TEST_F(SelectionReaderTest, ReadsALargeImageFromAnOwnerThatServesOneTransferAtATime) {
    // Noise does not compress: several megabytes, which xclip hands over in pieces.
    QImage noise(1400, 1000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, static_cast<QRgb>((x * 2654435761U) ^ (y * 40503U)));
        }
    }
    const QByteArray png = encoded(noise, "PNG");
    ASSERT_GT(png.size(), 1024 * 1024);
    // Only the change is awaited: no other reader goes first.
    const QString path = file(QStringLiteral("noise.png"), png);
    const int changes = changes_;
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-i"), path});
    ASSERT_TRUE(xclip.waitForFinished(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes_ > changes; }, 5000));
    const std::optional<ClipboardSnapshot> snapshot = read();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->image, png);
}

// An owner that quits in the middle of a large transfer ends the read at once, instead of at its
// time limit, so that the next copy is not kept waiting.
TEST_F(SelectionReaderTest, AnOwnerThatQuitsMidTransferEndsTheRead) {
    ASSERT_TRUE(reader_->watchOwnerChanges());
    QProcess owner;
    owner.start(QStringLiteral(INCR_OFFER_PATH),
                {QStringLiteral("8388608"), QStringLiteral("8388608"), QStringLiteral("1048576")});
    ASSERT_TRUE(owner.waitForReadyRead(10000));
    ASSERT_TRUE(owner.readLine().startsWith("ready"));
    QElapsedTimer timer;
    timer.start();
    QFuture<std::optional<ClipboardSnapshot>> reading =
        QtConcurrent::run([this] { return reader_->read(std::chrono::seconds(60)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.isFinished(); }, 90000));
    EXPECT_LT(timer.elapsed(), 30000) << "the read waited for its limit";
    EXPECT_TRUE(owner.state() == QProcess::NotRunning || owner.waitForFinished(10000));
    EXPECT_TRUE(owner.readAll().contains("quit"));
    const std::optional<ClipboardSnapshot> snapshot = reading.result();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->textUtf8.has_value());
}

TEST_F(SelectionReaderTest, LeavesOtherImageFormatsToQt) {
    offerByXclip(QStringLiteral("image/bmp"), encoded(sampleImage(), "BMP"));
    EXPECT_FALSE(read());
    // Through the facility the same offer arrives as PNG.
    QtClipboard clipboard(clipboard_);
    QFuture<ClipboardSnapshot> snapshot = clipboard.readSnapshot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshot.isFinished(); }, 20000));
    ASSERT_TRUE(snapshot.result().image);
    EXPECT_TRUE(snapshot.result().image->startsWith("\x89PNG"));
}

TEST_F(SelectionReaderTest, AnOwnerThatAnswersLateIsReadAgain) {
    offer({{QStringLiteral("text/plain"), QByteArray("later")}}, true);
    const std::optional<ClipboardSnapshot> first = read();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEmpty());
    const std::optional<ClipboardSnapshot> second = read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->textUtf8, QByteArray("later"));
}

TEST_F(SelectionReaderTest, OwnContentIsReadWithoutATransfer) {
    QtClipboard clipboard(clipboard_);
    clipboard.writeText(QStringLiteral("自己写的"));
    QFuture<ClipboardSnapshot> snapshot = clipboard.readSnapshot();
    ASSERT_TRUE(snapshot.isFinished());
    EXPECT_EQ(snapshot.result().text, QStringLiteral("自己写的"));
}

}  // namespace
}  // namespace quilp
