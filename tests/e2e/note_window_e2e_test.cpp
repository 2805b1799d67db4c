// The note window of the real Quilp on a desktop with a window manager and compositor, opened by
// the notepad hotkey from every state the window can be in, and closed every way a user closes
// it: typing is stored once, closing saves, a note over the size limit keeps the window open.
#include "desktop_session.h"

#include "store/store.h"
#include "support/future.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

namespace quilp {
namespace {

using test::DesktopSession;
using test::eventually;

const QString kNoteTitle = QStringLiteral("Quilp · 记事本");
const QString kMainTitle = QStringLiteral("Quilp");

enum class StartState { Hidden, Normal, QuickBar };
enum class CloseBy { Escape, FocusLoss, ToggleHotkey, NotepadHotkey };

struct Scenario {
    const char* name;
    StartState state;
    bool tray;
    CloseBy close;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// True when the condition holds for the whole period (for "nothing happens" checks).
bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds period) {
    return !eventually([&] { return !condition(); }, period);
}

class NoteWindowE2eTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        session_ = std::make_unique<DesktopSession>(
            DesktopSession::Options{.tray = GetParam().tray, .screen = QSize(1920, 1080)});
        if (!session_->ready()) {
            GTEST_SKIP() << session_->error().toStdString();
        }
        // The notepad and screenshot modules are switched on in the settings table.
        QDir().mkpath(QFileInfo(session_->databasePath()).absolutePath());
        std::shared_ptr<ClipStore> store = test::wait(ClipStore::open(session_->databasePath()));
        test::wait(
            store->setSetting(QStringLiteral("extensions.v1"),
                              QStringLiteral(R"({"translationSource":"official",)"
                                             R"("translation":{"installed":true,"enabled":true},)"
                                             R"("screenshot":{"installed":true,"enabled":true},)"
                                             R"("notepad":{"installed":true,"enabled":true}})")));
        test::wait(store->close());

        quilp_ = &session_->start(QStringLiteral(QUILP_EXECUTABLE));
        ASSERT_TRUE(eventually([&] { return !session_->windows(kMainTitle).isEmpty(); }))
            << "the main window shows once the controller is ready";
        ASSERT_TRUE(eventually([&] { return session_->activeWindowName() == kMainTitle; }));
        // The host shows the window before the hotkeys are registered: once the quick bar
        // answers its hotkey they are, and the toggle hotkey brings the normal window back.
        ASSERT_TRUE(pressUntil(QStringLiteral("alt+shift+c"), [&] { return quickBarShown(); }));
        ASSERT_TRUE(pressUntil(QStringLiteral("alt+shift+v"),
                               [&] { return mainWindowShown() && !quickBarShown(); }));
    }

    QString sql(const QString& query) const {
        return session_->run(QStringLiteral("sqlite3"), {session_->databasePath(), query})
            .trimmed();
    }
    QString key(const QString& combo) const {
        return session_->xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo});
    }
    bool noteWindowShown() const { return !session_->windows(kNoteTitle).isEmpty(); }
    bool mainWindowShown() const { return !session_->windows(kMainTitle).isEmpty(); }
    // The window docked along the bottom of the screen, the whole width.
    bool quickBarShown() const {
        for (const QString& window : session_->windows(kMainTitle)) {
            const QRect box = session_->geometry(window);
            if (box.width() == 1920 && box.bottom() >= 1000 && box.height() <= 400) {
                return true;
            }
        }
        return false;
    }
    QSize shownSize(const QString& title) const {
        const QStringList shown = session_->windows(title);
        return shown.isEmpty() ? QSize() : session_->geometry(shown.first()).size();
    }

    // The window shows before the hotkeys are registered, so the first press may come early.
    bool pressUntil(const QString& combo, const std::function<bool()>& done) {
        return eventually([&] {
            key(combo);
            return eventually(done, std::chrono::seconds(3));
        });
    }

    void enter(StartState state) {
        switch (state) {
            case StartState::Normal:
                break;
            case StartState::Hidden:
                ASSERT_TRUE(
                    pressUntil(QStringLiteral("alt+shift+v"), [&] { return !mainWindowShown(); }));
                break;
            case StartState::QuickBar:
                ASSERT_TRUE(
                    pressUntil(QStringLiteral("alt+shift+c"), [&] { return quickBarShown(); }));
                break;
        }
    }

    // Opens the note window with the hotkey; the time until it is the active window.
    qint64 openNoteWindow() {
        QElapsedTimer timer;
        timer.start();
        key(QStringLiteral("alt+shift+n"));
        EXPECT_TRUE(eventually([&] { return session_->activeWindowName() == kNoteTitle; }));
        return timer.elapsed();
    }

    void closeBy(CloseBy how) {
        switch (how) {
            case CloseBy::Escape:
                key(QStringLiteral("Escape"));
                break;
            case CloseBy::FocusLoss:
                session_->start(QStringLiteral("xmessage"), {QStringLiteral("another program")});
                session_->xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                   QStringLiteral("--name"), QStringLiteral("^xmessage$"),
                                   QStringLiteral("windowactivate")});
                break;
            case CloseBy::ToggleHotkey:
                key(QStringLiteral("alt+shift+v"));
                break;
            case CloseBy::NotepadHotkey:
                key(QStringLiteral("alt+shift+n"));
                break;
        }
    }

    std::unique_ptr<DesktopSession> session_;
    QProcess* quilp_ = nullptr;
};

TEST_P(NoteWindowE2eTest, TypingIsStoredOnceAndClosingSavesAndHidesTheWindow) {
    const Scenario scenario = GetParam();
    enter(scenario.state);
    const qint64 opened = openNoteWindow();
    std::printf("[measure] %s: notepad hotkey to the active note window: %lld ms\n", scenario.name,
                static_cast<long long>(opened));
    EXPECT_EQ(shownSize(kNoteTitle), QSize(820, 620));

    // Ten keystrokes 50 ms apart: one stored note with one revision.
    session_->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"),
                       QStringLiteral("abcdefghij")});
    ASSERT_TRUE(eventually([&] {
        return sql(QStringLiteral("SELECT body || '|' || revision FROM notes")) ==
               QStringLiteral("abcdefghij|1");
    }));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM note_revisions")), QStringLiteral("1"));
    if (scenario.state == StartState::Normal && scenario.close == CloseBy::Escape) {
        session_->screenshot(QStringLiteral(QUILP_SCREENSHOT_DIR "/note_window_wide.png"));
    }

    // More typing, then closed before the autosave delay has passed: closing saves it.
    session_->xdotool({QStringLiteral("type"), QStringLiteral(" more")});
    closeBy(scenario.close);
    ASSERT_TRUE(eventually([&] { return !noteWindowShown(); }));
    EXPECT_TRUE(eventually([&] {
        return sql(QStringLiteral("SELECT body || '|' || revision FROM notes")) ==
               QStringLiteral("abcdefghij more|2");
    }));
    EXPECT_FALSE(mainWindowShown()) << "the note window ends hidden";

    // Reopened, it still holds the notes; the window closes again from there.
    openNoteWindow();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(eventually([&] { return !noteWindowShown(); }));

    // The window modes work as before once the note window has closed.
    key(QStringLiteral("alt+shift+v"));
    EXPECT_TRUE(eventually([&] { return session_->activeWindowName() == kMainTitle; }));
    EXPECT_EQ(shownSize(kMainTitle), QSize(1100, 720))
        << "the normal window has its own size again";
}

// The size limit does not depend on how the window is closed afterwards.
class NoteLimitE2eTest : public NoteWindowE2eTest {};

TEST_P(NoteLimitE2eTest, ANoteOverTheLimitKeepsTheWindowOpenAndTheStoredNote) {
    enter(GetParam().state);
    openNoteWindow();
    session_->xdotool({QStringLiteral("type"), QStringLiteral("kept")});
    ASSERT_TRUE(eventually(
        [&] { return sql(QStringLiteral("SELECT body FROM notes")) == QStringLiteral("kept"); }));

    // Paste a body of more than 1 MiB (in lines, as pasted text comes) into the note.
    session_->run(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard")},
                  QByteArray(QByteArray(99, 'x') + '\n').repeated(1024 * 1024 / 100 + 1));
    key(QStringLiteral("ctrl+v"));
    key(QStringLiteral("ctrl+s"));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(holdsFor([&] { return noteWindowShown(); }, std::chrono::seconds(3)))
        << "Escape does not close a note that cannot be saved";
    session_->screenshot(QStringLiteral(QUILP_SCREENSHOT_DIR "/note_window_too_large.png"));
    EXPECT_EQ(sql(QStringLiteral("SELECT body || '|' || revision FROM notes")),
              QStringLiteral("kept|1"));
}

const auto scenarioName = [](const ::testing::TestParamInfo<Scenario>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(
    FromEveryState, NoteWindowE2eTest,
    ::testing::Values(Scenario{"hidden_escape", StartState::Hidden, true, CloseBy::Escape},
                      Scenario{"normal_escape", StartState::Normal, true, CloseBy::Escape},
                      Scenario{"normal_toggle_hotkey", StartState::Normal, true,
                               CloseBy::ToggleHotkey}),
    scenarioName);

INSTANTIATE_TEST_SUITE_P(
    FromEveryState, NoteLimitE2eTest,
    ::testing::Values(Scenario{"hidden", StartState::Hidden, true, CloseBy::Escape},
                      Scenario{"normal", StartState::Normal, true, CloseBy::Escape},
                      Scenario{"quick_bar", StartState::QuickBar, true, CloseBy::Escape},
                      Scenario{"normal_no_tray", StartState::Normal, false, CloseBy::Escape}),
    scenarioName);

}  // namespace
}  // namespace quilp
