// Capture against the real clipboard of the test's private X display: other programs' offers
// come from clipboard_offer processes, and the page hears of them as the program does.
#include "page_fixture.h"

#include "library/capture_content.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include <future>

namespace quilp {
namespace {

using test::wait;

const QString kCaptureFailed = QStringLiteral("暂时无法读取剪贴板或保存内容，请重试。");

QByteArray samplePng() {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(0x91, 0xB9, 0xF8));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return png;
}

class CaptureTest : public test::PageFixture {
protected:
    CaptureTest() {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &context_,
                         [this] { ++changes_; });
    }
    ~CaptureTest() override {
        for (QProcess* process : offers_) {
            process->terminate();
            process->waitForFinished(3000);
            delete process;
        }
    }

    // Another program takes the clipboard with these types; returns once this process has been
    // told of the change (and so the page has read it). late: the owner answers each type's
    // first request with nothing.
    void offer(const QList<std::pair<QString, QByteArray>>& content, bool late = false) {
        QStringList arguments;
        if (late) {
            arguments << QStringLiteral("--empty-first");
        }
        for (const auto& [type, bytes] : content) {
            const QString path = folder_.file(QStringLiteral("offer%1").arg(files_++));
            test::writeFile(path, bytes);
            arguments << type << path;
        }
        const int before = changes_;
        auto* process = new QProcess;
        offers_ << process;
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral(CLIPBOARD_OFFER_PATH), arguments);
        ASSERT_TRUE(process->waitForReadyRead(10000)) << "clipboard_offer did not start";
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes_ > before; }, 10000))
            << "the change was not reported";
    }
    void offerText(const QString& text) { offer({{QStringLiteral("text/plain"), text.toUtf8()}}); }

    // What another program reads from the clipboard now.
    QByteArray pasted(const QString& type) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-o"), QStringLiteral("-t"), type});
        // This process serves the clipboard meanwhile, so its event loop keeps running.
        EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
        return xclip.readAllStandardOutput();
    }

    QStringList messages() {
        QStringList shown;
        for (const QList<QVariant>& signal : *messages_) {
            shown << signal.first().toString();
        }
        return shown;
    }

    void start(bool paused = false) {
        PageFixture::start(paused);
        messages_ = std::make_unique<QSignalSpy>(page_, &LibraryPage::messageShown);
        lists_ = std::make_unique<QSignalSpy>(page_, &LibraryPage::clipsChanged);
    }

    // What the page, the store and the clipboard reads were seen in, for failure messages; the
    // store is not asked while a test holds it.
    std::string state(bool storeHeld = false) {
        QStringList shown;
        for (const Clip& clip : page_->clips()) {
            shown << clip.text;
        }
        return QStringLiteral(
                   "page shows %1 [%2], capturing %3, status \"%4\"; store holds [%5]; "
                   "%6 reads asked, %7 arrived [%8]; %9 lists applied")
            .arg(shown.size())
            .arg(shown.join(u", "), main_->capture().isCapturing() ? u"yes" : u"no",
                 page_->pageStatus().value_or(QString()),
                 storeHeld ? QStringLiteral("(held)") : texts().join(u", "))
            .arg(clipboard_.reads)
            .arg(clipboard_.arrived.load())
            .arg(clipboard_.seen().join(u", "))
            .arg(lists_->size())
            .toStdString();
    }

    int changes_ = 0;
    int files_ = 0;
    QList<QProcess*> offers_;
    std::unique_ptr<QSignalSpy> messages_;
    std::unique_ptr<QSignalSpy> lists_;
};

TEST_F(CaptureTest, RecordsNewContentOnceAndNotWhatItCopiesBack) {
    start();
    offerText(QStringLiteral("你好，世界"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 1; }));
    offerText(QStringLiteral("https://example.com/a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 2; }));
    EXPECT_EQ(page_->clips().first().kind, QStringLiteral("link"));

    // An unchanged clipboard is not read again: the ticks cost nothing.
    const int reads = clipboard_.reads;
    ASSERT_TRUE(ticks(2));
    EXPECT_EQ(clipboard_.reads, reads);

    const Clip older = page_->clips().last();
    test::run(page_->copy(older));
    EXPECT_EQ(QString::fromUtf8(pasted(QStringLiteral("UTF8_STRING"))),
              QStringLiteral("你好，世界"));
    ASSERT_TRUE(ticks(2));
    EXPECT_EQ(texts(), (QStringList{"你好，世界", "https://example.com/a"}));
    EXPECT_EQ(messages(), QStringList{"已复制，可切换到目标应用粘贴"});
}

TEST_F(CaptureTest, SecretsAndPausedTicksAreNotRecorded) {
    start();
    offer({{QStringLiteral("text/plain"), QByteArray("hunter2")},
           {QtClipboard::kSecretHintType, QByteArray("secret")}});
    ASSERT_TRUE(ticks(1));
    EXPECT_TRUE(texts().isEmpty());
    offerText(QStringLiteral("not a password"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts() == QStringList{"not a password"}; }));

    test::run(page_->togglePause());
    EXPECT_TRUE(wait(store_->paused()));
    offerText(QStringLiteral("while paused"));
    ASSERT_TRUE(ticks(2));
    EXPECT_EQ(texts(), QStringList{"not a password"});

    // "收集" still saves, with its messages.
    test::run(main_->capture().capture(true));
    EXPECT_EQ(texts(), (QStringList{"while paused", "not a password"}));
    offerText(QString());
    test::run(main_->capture().capture(true));
    offerText(QString(kMaxClipContentBytes + 1, QLatin1Char('x')));
    test::run(main_->capture().capture(true));
    EXPECT_EQ(messages(), (QStringList{"已保存到本机", "剪贴板中没有可保存的文本或图片",
                                       "单条内容暂限 20 MB"}));
    EXPECT_EQ(texts().size(), 2);
}

TEST_F(CaptureTest, CopiesMadeWhileASaveWaitsAllArrive) {
    start();
    // The store is held while three copies arrive: each must be read as it is reported, not
    // after the save before it, when the clipboard already holds a later copy.
    std::promise<void> release;
    const QFuture<void> gate = store_->exclusive(
        [held = release.get_future().share()](SQLite::Database&) { held.wait(); });
    bool released = false;
    const auto open = qScopeGuard([&] {
        if (!std::exchange(released, true)) {
            release.set_value();
        }
    });
    for (const char* text : {"第一条", "第二条", "第三条"}) {
        offerText(QString::fromUtf8(text));
        // This copy's own content, not just some read (a tick's may arrive first): the next copy
        // must not replace it before it is read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return clipboard_.seen().contains(QString::fromUtf8(text)); }, 10000))
            << "not read while the store was held: " << text << "; " << state(true);
    }
    released = true;
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page_->clips().size() == 3 && !main_->capture().isCapturing(); }, 10000))
        << state();
    EXPECT_EQ(texts(), (QStringList{"第三条", "第二条", "第一条"}));
    // Their lists met in the store's queue and replaced one another: no capture failed.
    EXPECT_EQ(page_->pageStatus().value_or(QString()), QString());
}

TEST_F(CaptureTest, AHiddenWindowListsNothingAndShowsTheNewestFirstThing) {
    start();
    offerText(QStringLiteral("窗口可见时"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 1; })) << state();
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "shown as the quick bar" : "shown as the window");
        test::run(controller_->hide());
        ASSERT_FALSE(window_.visible);
        const qsizetype lists = lists_->size();
        const QString text =
            quick ? QStringLiteral("隐藏时复制的二") : QStringLiteral("隐藏时复制的一");
        offerText(text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return texts().contains(text) && !main_->capture().isCapturing(); }, 10000))
            << state();
        // Saved, and nobody sees a list while the window is hidden: none was made.
        EXPECT_EQ(lists_->size(), lists) << state();
        test::run(quick ? controller_->showQuick() : controller_->show());
        ASSERT_TRUE(window_.visible);
        // Listed before the window appeared, not a moment after.
        ASSERT_FALSE(page_->clips().isEmpty());
        EXPECT_EQ(page_->clips().first().text, text) << state();
    }
}

TEST_F(CaptureTest, ABurstOfCopiesIsCountedInOneWriteAndTheQuitWritesWhatWaits) {
    start();
    const auto counters = [&] {
        return wait(store_->setting(QStringLiteral("usage.counters.v1"))).value_or(QString());
    };
    // Every value the counters hold while three copies are recorded, and a moment after.
    QStringList seen;
    const auto look = [&] {
        const QString now = counters();
        if (seen.isEmpty() || seen.last() != now) {
            seen << now;
        }
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, look);
    watch.start(5);
    for (const char* text : {"一", "二", "三"}) {
        offerText(QString::fromUtf8(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return texts().contains(QString::fromUtf8(text)); }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return counters() == R"({"clipboard":3})"; }, 10000));
    watch.stop();
    EXPECT_EQ(seen, (QStringList{QString(), R"({"clipboard":3})"}));

    // Counted just before the quit: written by the quit, not lost with the process.
    offerText(QStringLiteral("四"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts().contains(QStringLiteral("四")); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->capture().isCapturing(); }));
    test::run(controller_->quit());
    // The quit closed the store: read the file itself.
    SQLite::Database file(folder_.file(QStringLiteral("marrowby.sqlite")).toStdString(),
                          SQLite::OPEN_READONLY);
    EXPECT_EQ(
        file.execAndGet("SELECT value FROM settings WHERE key = 'usage.counters.v1'").getString(),
        R"({"clipboard":4})");
}

TEST_F(CaptureTest, AFailedSaveShowsTheStatusAndIsRetried) {
    start();
    wait(store_->exclusive([](SQLite::Database& db) { db.exec("PRAGMA query_only = 1"); }));
    offerText(QStringLiteral("先失败的一条"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->pageStatus() == kCaptureFailed; }));
    wait(store_->exclusive([](SQLite::Database& db) { db.exec("PRAGMA query_only = 0"); }));
    // No new copy: the next tick reads the same content again and saves it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts() == QStringList{"先失败的一条"}; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page_->pageStatus(); }));
}

TEST_F(CaptureTest, AnOwnerThatAnswersLateIsReadAgain) {
    start();
    offer({{QStringLiteral("text/plain"), QStringLiteral("迟到的内容").toUtf8()}}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts() == QStringList{"迟到的内容"}; }, 10000));
}

TEST_F(CaptureTest, ImageAndTextOfferedTogetherRecordTheImage) {
    start();
    const QByteArray png = samplePng();
    offer({{QStringLiteral("image/png"), png},
           {QStringLiteral("text/plain"), QByteArray("<img alt>")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 1; }));
    const Clip clip = page_->clips().first();
    EXPECT_EQ(clip.kind, ClipKind::image);
    EXPECT_EQ(clip.id, fingerprint(ClipKind::image, png));
    EXPECT_EQ(wait(store_->imageBytes(clip.id)), png);
}

TEST_F(CaptureTest, CopiesAnImageBackAndFailsForADeletedRecord) {
    start();
    const QByteArray png = samplePng();
    const QString id = wait(store_->save(png, std::nullopt));
    test::run(page_->refresh());
    ASSERT_EQ(page_->clips().size(), 1);
    const Clip clip = page_->clips().first();

    test::run(page_->copy(clip));
    EXPECT_EQ(pasted(QStringLiteral("image/png")), png);
    ASSERT_TRUE(ticks(2));
    EXPECT_EQ(wait(store_->list(false, QString())).size(), 1);

    offerText(QStringLiteral("别的内容"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 2; }));
    wait(store_->modify(id, true, std::nullopt));
    test::run(page_->copy(clip));
    EXPECT_EQ(messages(), (QStringList{"已复制，可切换到目标应用粘贴", "复制失败，请重试"}));
    EXPECT_EQ(QString::fromUtf8(pasted(QStringLiteral("UTF8_STRING"))), QStringLiteral("别的内容"));
}

ClipboardSnapshot snapshotOf(std::optional<QString> text, std::optional<QByteArray> image = {},
                             bool secret = false) {
    ClipboardSnapshot snapshot;
    snapshot.secret = secret;
    snapshot.image = std::move(image);
    snapshot.text = std::move(text);
    return snapshot;
}

TEST(CaptureContent, SizeKindAndFingerprint) {
    struct Case {
        const char* name;
        ClipboardSnapshot snapshot;
        CapturedContent::Verdict verdict;
        QString kind;
    };
    const QString limit(kMaxClipContentBytes, QLatin1Char('a'));
    // Three UTF-8 bytes each: the limit counts bytes, not characters.
    const QString wide(kMaxClipContentBytes / 3 + 1, QChar(0x4E2D));
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const Case cases[] = {
        {"nothing", {}, CapturedContent::Verdict::Empty, {}},
        {"empty text", snapshotOf(QString()), CapturedContent::Verdict::Empty, {}},
        {"secret",
         snapshotOf(QStringLiteral("pw"), std::nullopt, true),
         CapturedContent::Verdict::Empty,
         {}},
        {"text", snapshotOf(QStringLiteral("你好")), CapturedContent::Verdict::Ready,
         ClipKind::text},
        {"link", snapshotOf(QStringLiteral("https://a.example/x")), CapturedContent::Verdict::Ready,
         ClipKind::link},
        {"image wins", snapshotOf(QStringLiteral("alt"), png), CapturedContent::Verdict::Ready,
         ClipKind::image},
        {"text at the limit", snapshotOf(limit), CapturedContent::Verdict::Ready, ClipKind::text},
        {"one byte more", snapshotOf(limit + u'b'), CapturedContent::Verdict::TooLarge, {}},
        {"wide characters over the limit",
         snapshotOf(wide),
         CapturedContent::Verdict::TooLarge,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CapturedContent content = prepareCapture(c.snapshot);
        EXPECT_EQ(content.verdict, c.verdict);
        EXPECT_EQ(content.kind, c.kind);
        if (c.verdict == CapturedContent::Verdict::Ready) {
            const QByteArray bytes =
                c.snapshot.image ? *c.snapshot.image : c.snapshot.text->toUtf8();
            EXPECT_EQ(content.id, fingerprint(c.kind, bytes));
        }
    }

    // Text read as the owner's UTF-8 bytes gets the same record as the same text read by Qt.
    ClipboardSnapshot bytes;
    bytes.textUtf8 = QStringLiteral("会议纪要 https://a.example").toUtf8();
    const CapturedContent fromBytes = prepareCapture(bytes);
    const CapturedContent fromText =
        prepareCapture(snapshotOf(QStringLiteral("会议纪要 https://a.example")));
    EXPECT_EQ(fromBytes.verdict, CapturedContent::Verdict::Ready);
    EXPECT_EQ(fromBytes.id, fromText.id);
    EXPECT_EQ(fromBytes.text, fromText.text);
}

}  // namespace
}  // namespace quilp
