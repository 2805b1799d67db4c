// The screenshot flows against a scripted host, a clipboard in memory and a real database: what
// is saved, when the flow gives up, what the user is told, and that one flow runs at a time.
#include "library/screenshot_flow.h"

#include "desktop/desktop.h"

#include "common/desktop_channel.h"
#include "store/store.h"
#include "support/fake_clipboard.h"
#include "support/fake_facilities.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::wait;

// Checks the condition about every 5 ms while events run, so timers and coroutines go on
// meanwhile. The default of 5000 allows 1000 rounds; time spent inside the condition is not
// counted. The last check catches a change made during the final wait.
template <typename Condition>
bool eventually(Condition condition, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (condition()) {
            return true;
        }
        QTest::qWait(5);
    }
    return condition();
}

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns the first visible message box, or null if none is open. A box that has a parent is found
// too, because dialogs are windows of their own.
QMessageBox* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Plays the desktop host for a real flow, controller and store. Tests set pendingImage_,
// refuseMessage_ and ocrText_ to script the host, then read calls_, saved_ and translated_ to see
// what the flow did. flow_ is declared after the store, channel, clipboard, parent and controller
// it is given, so it is destroyed before them.
class ScreenshotFlowTest : public ::testing::Test {
protected:
    ScreenshotFlowTest()
        : store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite"))))) {
        // Set before the controller and the flow exist, so a call from either is answered. The
        // name is noted before the answer, so refused calls count as well.
        channel_.setMethodHandler(
            [this](const QString& method, const Value& argument, MethodReply reply) {
                calls_ << method;
                answer(method, argument, reply);
            });
        controller_ = std::make_unique<DesktopController>(
            store_, test::fakeFacilities(channel_, window_, tray_));
        ScreenshotFlow::Hooks hooks;
        // Reads enabled_ at each call, so a test can switch modules after the flow has been built.
        hooks.moduleEnabled = [this](const QString& module) {
            return enabled_.contains(module);
        };
        hooks.saved = [this](const QString& id) -> QCoro::Task<> {
            saved_ << id;
            co_return;
        };
        // Id and text are joined as "id|text", so one comparison checks both.
        hooks.translate = [this](const QString& id, const QString& text) -> QCoro::Task<> {
            translated_ << id + QLatin1Char('|') + text;
            co_return;
        };
        flow_ = std::make_unique<ScreenshotFlow>(store_, controller_.get(), &channel_, &clipboard_,
                                                 &parent_, hooks);
        // A short interval lets a wait run through all its polls quickly.
        flow_->setPollInterval(std::chrono::milliseconds(2));
    }
    // Removes a box that a failed test left open, so the next test's openDialog does not find it.
    // With no box open this deletes null, which does nothing.
    ~ScreenshotFlowTest() override { delete openDialog(); }

    // The host: the selector "puts" the prepared image on the clipboard after a few polls.
    void answer(const QString& method, const Value& argument, const MethodReply& reply) {
        // Queries are counted only while an image is pending. With revision_ at 7, the first two
        // answer 7; the third puts the image on the clipboard and answers 8, so the new number is
        // never seen before the image. The exchange empties pendingImage_, so the image arrives
        // once.
        if (method == QLatin1String("clipboardRevision")) {
            if (pendingImage_ && ++pollsSeen_ >= 3) {
                clipboard_.image = std::exchange(pendingImage_, std::nullopt);
                ++revision_;
            }
            reply.success(Value(revision_));
        } else if (method == QLatin1String("startScreenshot")) {
            // Tests for null, not for empty: an empty but non-null message still refuses, which is
            // how a refusal without words is scripted.
            if (!refuseMessage_.isNull()) {
                reply.error(QStringLiteral("capture_unavailable"), refuseMessage_);
                return;
            }
            reply.success();
        } else if (method == QLatin1String("cursorPosition")) {
            reply.success(Value(ValueMap{{QStringLiteral("x"), Value(1500.0)},
                                         {QStringLiteral("y"), Value(900.0)}}));
        } else if (method == QLatin1String("ocrImage")) {
            ocrArgument_ = argument;
            reply.success(Value(ocrText_));
        } else if (method == QLatin1String("quickBounds")) {
            reply.success(Value(ValueMap{{QStringLiteral("x"), Value(0.0)},
                                         {QStringLiteral("y"), Value(730.0)},
                                         {QStringLiteral("width"), Value(1920.0)},
                                         {QStringLiteral("height"), Value(350.0)}}));
        } else {
            // Methods without a scripted answer, such as showWindow, succeed with no value, and
            // their names are in calls_ all the same.
            Q_UNUSED(argument);
            reply.success();
        }
    }

    QList<Clip> records() { return wait(store_->list(false, QString())); }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    test::FakeWindow window_;
    test::FakeTray tray_;
    test::FakeClipboard clipboard_;
    QWidget parent_;
    std::unique_ptr<DesktopController> controller_;
    std::unique_ptr<ScreenshotFlow> flow_;
    QStringList enabled_{QStringLiteral("screenshot"), QStringLiteral("translation")};
    QStringList calls_;
    QStringList saved_;
    QStringList translated_;
    // While this is empty no image arrives, and the flow waits until its polls run out or it is
    // cancelled.
    std::optional<QByteArray> pendingImage_;
    // Set back to 0 before another image is prepared; otherwise the count is already at 3 and the
    // image arrives with the very first query.
    int pollsSeen_ = 0;
    qint64 revision_ = 7;
    QString refuseMessage_;
    QString ocrText_;
    Value ocrArgument_;
};

TEST_F(ScreenshotFlowTest, ANewClipboardImageIsSavedAndItsPinGoesToTheCursor) {
    const QByteArray image = png(QSize(300, 200));
    pendingImage_ = image;
    test::run(flow_->start(false));
    EXPECT_EQ(calls_.count(QStringLiteral("startScreenshot")), 1);
    EXPECT_TRUE(window_.minimized) << "the window is out of the picture (no tray: minimised)";
    const QList<Clip> saved = records();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].kind, ClipKind::image);
    // The saved hook ran exactly once, with the id of the stored record.
    EXPECT_EQ(saved_, QStringList{saved[0].id});
    EXPECT_EQ(wait(store_->load(saved[0].id))->image, image);
    // The pin's bottom right corner goes to the cursor: (1500 - 300, 900 - 200) = (1200, 700). An
    // id the flow did not save has no position.
    EXPECT_EQ(flow_->pinPosition(saved[0].id, QSizeF(300, 200)), QPointF(1200, 700));
    EXPECT_FALSE(flow_->pinPosition(QStringLiteral("other"), QSizeF(300, 200)));
    EXPECT_EQ(calls_.count(QStringLiteral("ocrImage")), 0);
    EXPECT_FALSE(flow_->running());
    EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(ScreenshotFlowTest,
       ASelectionThatNeverArrivesEndsSilentlyAfterTheWaitAndBlocksASecondStart) {
    bool ended = false;
    // Detached, because the test has to act while this flow is still waiting.
    runDetached([&]() -> QCoro::Task<> {
        co_await flow_->start(false);
        ended = true;
    });
    ASSERT_TRUE(eventually([&] { return calls_.contains(QStringLiteral("startScreenshot")); }));
    // Text copied meanwhile does not end the wait; only an image would.
    clipboard_.text = QStringLiteral("copied while waiting");
    // The revision changes with no image on the clipboard, so the flow has to look at the content
    // and not just the number.
    ++revision_;
    // Returns at once, since a flow is already running, and leaves that flow as it was.
    test::run(flow_->start(false));
    EXPECT_TRUE(flow_->running());
    EXPECT_EQ(calls_.count(QStringLiteral("startScreenshot")), 1) << "the second press did nothing";
    ASSERT_TRUE(eventually([&] { return ended; }));
    // One query besides the kPolls of the wait. The second start added none, and the copied text
    // did not cut the wait short.
    EXPECT_EQ(calls_.count(QStringLiteral("clipboardRevision")), 1 + ScreenshotFlow::kPolls);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_FALSE(flow_->running());
}

TEST_F(ScreenshotFlowTest, ACancelInTheSelectorEndsTheWaitAndTheNextPressStartsAgain) {
    // Only the cancel can end this wait.
    flow_->setPollInterval(std::chrono::hours(1));
    int ended = 0;
    // Counts the finished signals: each flow must send exactly one, and the early cancel must send
    // none.
    QObject::connect(flow_.get(), &ScreenshotFlow::finished, [&] { ++ended; });
    // A cancel before any flow waits means nothing.
    channel_.sendEvent(QStringLiteral("screenshotCancelled"));
    runDetached([&]() -> QCoro::Task<> { co_await flow_->start(false); });
    ASSERT_TRUE(eventually([&] { return calls_.contains(QStringLiteral("startScreenshot")); }));
    EXPECT_TRUE(flow_->running());
    EXPECT_EQ(ended, 0);

    channel_.sendEvent(QStringLiteral("screenshotCancelled"));
    ASSERT_TRUE(eventually([&] { return !flow_->running(); }));
    EXPECT_EQ(ended, 1);
    runDetached([&]() -> QCoro::Task<> { co_await flow_->start(false); });
    EXPECT_TRUE(eventually([&] { return calls_.count(QStringLiteral("startScreenshot")) == 2; }));
    EXPECT_TRUE(flow_->running());

    // Ends the second flow too, which would otherwise still be waiting on its one-hour interval
    // when the test is over.
    channel_.sendEvent(QStringLiteral("screenshotCancelled"));
    ASSERT_TRUE(eventually([&] { return ended == 2; }));
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(openDialog(), nullptr);
}

// Translating needs both modules, so "screenshot" alone is not enough for it, and "translation"
// alone starts no plain screenshot. calls_ stays empty through all cases: the flow gives up before
// it asks the host for anything, even the clipboard revision.
TEST_F(ScreenshotFlowTest, DisabledModulesStartNothing) {
    struct Case {
        QStringList enabled;
        bool translate;
    };
    for (const Case& c : {Case{{}, false}, Case{{QStringLiteral("translation")}, false},
                          Case{{QStringLiteral("screenshot")}, true}}) {
        enabled_ = c.enabled;
        test::run(flow_->start(c.translate));
        EXPECT_TRUE(calls_.isEmpty()) << c.enabled.join(QLatin1Char(',')).toStdString();
    }
}

// Each failure must open one dialog with one button, and the flow ends only when that button is
// pressed. All cases share a store, so records is a running total: the oversized image is not
// saved, "no text" saves its image before recognition fails, and the two refusals add nothing to
// that 1.
TEST_F(ScreenshotFlowTest, FailuresAreToldInTheScreenshotDialogOverTheQuickBar) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool translate;
        QString message;
        int records;  // in the store afterwards
    };
    // The oversized image is one byte over 20 MB and no real PNG, yet the message expected is the
    // one about size. A refusal is shown in the host's own words, or in a general sentence if the
    // host gave none.
    const Case cases[] = {
        {"oversized", [&] { pendingImage_ = QByteArray(20 * 1024 * 1024 + 1, 'x'); }, false,
         QStringLiteral("截图超过 20 MB，请缩小选区"), 0},
        {"no text",
         [&] {
             pendingImage_ = png(QSize(40, 40));
             ocrText_ = QStringLiteral("  \n ");
         },
         true, QStringLiteral("截图中没有识别到文字"), 1},
        {"host refused", [&] { refuseMessage_ = QStringLiteral("Windows 截图工具无法启动"); },
         false, QStringLiteral("Windows 截图工具无法启动"), 1},
        {"host refused without message", [&] { refuseMessage_ = QStringLiteral(""); }, false,
         QStringLiteral("截图或识字未完成"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. The null string means the host accepts again, and
        // arrange comes afterwards so that its settings stay.
        refuseMessage_ = QString();
        ocrText_.clear();
        pollsSeen_ = 0;
        calls_.clear();
        c.arrange();
        bool ended = false;
        // The flow does not return while its dialog is open, so it runs detached and the test
        // presses the button itself.
        runDetached([&]() -> QCoro::Task<> {
            co_await flow_->start(c.translate);
            ended = true;
        });
        ASSERT_TRUE(eventually([&] { return openDialog() != nullptr; }));
        QMessageBox* box = openDialog();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("截图提示"));
        EXPECT_EQ(box->informativeText(), c.message);
        EXPECT_TRUE(controller_->quickMode()) << "shown over the quick bar";
        EXPECT_EQ(calls_.count(QStringLiteral("showWindow")), 1);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("知道了"));
        box->buttons()[0]->click();
        ASSERT_TRUE(eventually([&] { return ended; }));
        EXPECT_EQ(records().size(), c.records);
        EXPECT_FALSE(flow_->running());
    }
}

// Spaces and line breaks around the recognised text are dropped and the space inside stays: "
// Hello 世界 \n" is handed on as "Hello 世界". The host recognises the same bytes that were copied.
TEST_F(ScreenshotFlowTest, TranslateHandsTheTrimmedTextOfTheSavedRecordOn) {
    const QByteArray image = png(QSize(64, 32));
    pendingImage_ = image;
    ocrText_ = QStringLiteral("  Hello 世界 \n");
    test::run(flow_->start(true));
    const QList<Clip> saved = records();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(ocrArgument_.toBytes(), image);
    EXPECT_EQ(translated_, QStringList{saved[0].id + QStringLiteral("|Hello 世界")});
    EXPECT_EQ(openDialog(), nullptr);
}

}  // namespace
}  // namespace quilp
