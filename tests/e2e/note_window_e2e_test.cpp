// The note window of the real Quilp under the suite's window manager and compositor, opened by
// the notepad hotkey from every state the window can be in and closed every way a user closes
// it: typing is stored once, closing saves and puts the previous window back, a note over the
// size limit keeps the window open, and a reopened note's history restores an older revision.
#include "module_session.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace quilp {
namespace {

using test::kNoteTitle;
using test::ModuleSession;
using test::StartState;
using test::waitUntil;
using Mode = test::DesktopWatch::Mode;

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

// Places on the 820 × 620 note window, from the top-left corner of its client area: the list's
// first entry, and the editor's history button. Read off the layout: a changed layout makes the
// test fail (no dialog, no edited note), never pass by chance.
const QPoint kFirstListEntry(124, 146);
const QPoint kHistoryButton(395, 135);

const QString kNoteRow = QStringLiteral("SELECT body || '|' || revision FROM notes");

class NoteWindowE2eTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        ASSERT_TRUE(session_.start(GetParam().tray));
        ASSERT_TRUE(session_.enter(GetParam().state));
    }

    // Opens the note window with the hotkey; the time until its editor has the focus.
    qint64 openNoteWindow() {
        QElapsedTimer timer;
        timer.start();
        session_.key(QStringLiteral("alt+shift+n"));
        EXPECT_TRUE(session_.waitForFocusedNoteWindow());
        return timer.elapsed();
    }

    void closeBy(CloseBy how) {
        switch (how) {
            case CloseBy::Escape:
                session_.key(QStringLiteral("Escape"));
                break;
            case CloseBy::FocusLoss:
                // Another program's window takes the focus: a user clicks into its text (the
                // window manager may keep the focus where it is on a mere activation request,
                // so the click is repeated until the focus has moved).
                other_.setStandardOutputFile(QProcess::nullDevice());
                other_.start(QStringLiteral("xmessage"), {QStringLiteral("another program")});
                ASSERT_TRUE(waitUntil(
                    [] { return !test::visibleWindows(QStringLiteral("xmessage")).isEmpty(); }));
                ASSERT_TRUE(waitUntil([] {
                    const QStringList shown = test::visibleWindows(QStringLiteral("xmessage"));
                    const std::optional<QRect> box =
                        shown.isEmpty() ? std::nullopt : test::windowGeometry(shown.first());
                    if (box) {
                        test::click(QPoint(box->center().x(), box->top() + 8), 1);
                    }
                    return waitUntil(
                        [] { return test::focusedWindowTitle() == QStringLiteral("xmessage"); },
                        std::chrono::seconds(3));
                }));
                break;
            case CloseBy::ToggleHotkey:
                session_.key(QStringLiteral("alt+shift+v"));
                break;
            case CloseBy::NotepadHotkey:
                session_.key(QStringLiteral("alt+shift+n"));
                break;
        }
    }

    // The note window once it stands wholly at its place, centred on the screen. Restored from
    // a minimised window it first grows out of the window manager's iconify animation, a frame
    // shrunk to its title and moving across the screen: a click at the window's place then lands
    // on the desktop, which takes the focus away (and so closes the note), or elsewhere on it.
    QRect noteWindowInPlace() {
        QRect shown;
        const bool placed = waitUntil([&] {
            const QRect frame = session_.watch().frameGeometry();
            shown = session_.watch().geometry();
            return shown.size() == QSize(820, 620) && frame.contains(shown) &&
                   shown.center() == session_.watch().screen().center();
        });
        EXPECT_TRUE(placed) << "the note window stands at " << shown.x() << "," << shown.y();
        return shown;
    }

    void TearDown() override {
        if (other_.state() != QProcess::NotRunning) {
            other_.kill();
            other_.waitForFinished();
        }
    }

    ModuleSession session_;
    QProcess other_;
};

TEST_P(NoteWindowE2eTest, TypingIsStoredOnceAndClosingSavesAndPutsThePreviousWindowBack) {
    const Scenario scenario = GetParam();
    // Where the normal window stood, its title bar included, when it was the window shown.
    const std::optional<QRect> normalFrame =
        session_.watch().mode() == Mode::Normal
            ? std::optional<QRect>(session_.watch().frameGeometry())
            : std::nullopt;
    const qint64 opened = openNoteWindow();
    std::printf("[measure] %s: notepad hotkey to the focused editor: %lld ms\n", scenario.name,
                static_cast<long long>(opened));
    // The title is the window's own property, its size the window manager's answer to a
    // request sent with it: the two arrive apart.
    EXPECT_TRUE(waitUntil([&] { return session_.watch().geometry().size() == QSize(820, 620); }))
        << "the note window is " << session_.watch().geometry().width() << "x"
        << session_.watch().geometry().height();
    EXPECT_TRUE(waitUntil([&] { return session_.usage(QStringLiteral("notepad")) == 1; }))
        << "opening the notepad counts one use";

    // Ten keystrokes 50 ms apart: one stored note with one revision.
    session_.type(QStringLiteral("abcdefghij"), 50);
    ASSERT_TRUE(session_.waitForSql(kNoteRow, QStringLiteral("abcdefghij|1")))
        << "stored: " << session_.sql(kNoteRow).toStdString() << "; focus on "
        << test::focusedWindowTitle().toStdString();
    EXPECT_EQ(session_.sql(QStringLiteral("SELECT COUNT(*) FROM note_revisions")),
              QStringLiteral("1"));
    test::keepScreenshot(QStringLiteral("note_window_") + QString::fromLatin1(scenario.name));

    // More typing, then closed before the autosave delay has passed: closing saves it.
    session_.type(QStringLiteral(" more"));
    closeBy(scenario.close);
    ASSERT_TRUE(waitUntil([&] { return !session_.noteWindowShown(); }));
    EXPECT_TRUE(session_.waitForSql(kNoteRow, QStringLiteral("abcdefghij more|2")));
    EXPECT_TRUE(waitUntil([&] { return session_.watch().mode() == Mode::Hidden; }))
        << "the note window ends hidden (minimised without a tray)";
    EXPECT_TRUE(session_.quilp().windows(kNoteTitle).isEmpty());

    // The window modes work as before, and the normal window has its own place and size again.
    const std::function<bool()> normalShown = [&] {
        return session_.watch().mode() == Mode::Normal && session_.watch().active();
    };
    ASSERT_TRUE(waitUntil([&] {
        session_.key(QStringLiteral("alt+shift+v"));
        return waitUntil(normalShown, std::chrono::seconds(5));
    }));
    EXPECT_EQ(session_.watch().geometry().size(), QSize(1100, 720));
    // Its title bar on the screen: back where it was, or where a new window goes.
    const QRect frame = session_.watch().frameGeometry();
    EXPECT_TRUE(session_.watch().screen().contains(frame))
        << "the normal window's frame stands at " << frame.x() << "," << frame.y();
    if (normalFrame) {
        EXPECT_EQ(frame, *normalFrame) << "was at " << normalFrame->x() << "," << normalFrame->y();
    }
    EXPECT_FALSE(session_.noteWindowShown());
}

// "quilp --notepad", the command a desktop shortcut runs, opens the note window as the notepad
// hotkey does, from every state; a second one closes it as the hotkey does.
class NoteCommandE2eTest : public NoteWindowE2eTest {};

TEST_P(NoteCommandE2eTest, TheNotepadCommandOpensAndClosesTheNoteWindow) {
    ASSERT_EQ(session_.desktop().runToEnd({QStringLiteral("--notepad")}), 0);
    ASSERT_TRUE(session_.waitForFocusedNoteWindow());
    EXPECT_TRUE(waitUntil([&] { return session_.usage(QStringLiteral("notepad")) == 1; }));
    session_.type(QStringLiteral("by command"));
    ASSERT_TRUE(session_.waitForSql(kNoteRow, QStringLiteral("by command|1")));
    ASSERT_EQ(session_.desktop().runToEnd({QStringLiteral("--notepad")}), 0);
    EXPECT_TRUE(waitUntil([&] { return !session_.noteWindowShown(); }));
    EXPECT_TRUE(waitUntil([&] { return session_.watch().mode() == Mode::Hidden; }));
}

// The size limit does not depend on how the window is closed afterwards.
class NoteLimitE2eTest : public NoteWindowE2eTest {};

TEST_P(NoteLimitE2eTest, ANoteOverTheLimitKeepsTheWindowOpenAndTheStoredNote) {
    openNoteWindow();
    session_.type(QStringLiteral("kept"));
    ASSERT_TRUE(
        session_.waitForSql(QStringLiteral("SELECT body FROM notes"), QStringLiteral("kept")));

    // Paste a body of more than 1 MiB (in lines, as pasted text comes) into the note. xclip
    // serves one large transfer at a time: a paste while Quilp's capture still reads the text
    // gets a broken piece of it, so the paste waits until the capture has recorded it.
    const QByteArray body = QByteArray(QByteArray(99, 'x') + '\n').repeated(1024 * 1024 / 100 + 1);
    test::copyToClipboard(body);
    ASSERT_TRUE(session_.waitForSql(
        QStringLiteral("SELECT COUNT(*) FROM clips WHERE length(text) = %1").arg(body.size()),
        QStringLiteral("1")));
    session_.key(QStringLiteral("ctrl+v"));
    session_.key(QStringLiteral("ctrl+s"));
    session_.key(QStringLiteral("Escape"));
    EXPECT_TRUE(test::holdsFor([&] { return session_.noteWindowShown(); }, std::chrono::seconds(3)))
        << "Escape does not close a note that cannot be saved";
    test::keepScreenshot(QStringLiteral("note_window_too_large"));
    EXPECT_EQ(session_.sql(kNoteRow), QStringLiteral("kept|1"));
}

// One line of nearly the note limit pasted into the body, then typing: the editor keeps up and
// nothing typed is lost. How long the UI stalls is measured by bench/note_stall_bench.
class NoteLongLineE2eTest : public NoteWindowE2eTest {};

TEST_P(NoteLongLineE2eTest, ALineOfNearlyAMegabyteLeavesTheEditorTyping) {
    // No break opportunity anywhere: the hardest line to lay out.
    const QByteArray line(1000 * 1000, 'x');
    test::copyToClipboard(line);
    ASSERT_TRUE(session_.waitForSql(
        QStringLiteral("SELECT COUNT(*) FROM clips WHERE length(text) = %1").arg(line.size()),
        QStringLiteral("1")));
    openNoteWindow();
    session_.key(QStringLiteral("ctrl+v"));
    session_.type(QStringLiteral("tail"));
    EXPECT_TRUE(session_.waitForSql(
        QStringLiteral("SELECT length(body) || '|' || substr(body, -5) FROM notes"),
        QStringLiteral("%1|xtail").arg(line.size() + 4)))
        << session_.describe();
}

// A note written, closed and opened again: it is in the list, and its history dialog (a window
// of Quilp's own, which does not close the note window) restores the older revision.
class NoteHistoryE2eTest : public NoteWindowE2eTest {};

TEST_P(NoteHistoryE2eTest, ReopeningShowsTheNoteAndItsHistoryRestoresAnOlderRevision) {
    openNoteWindow();
    session_.type(QStringLiteral("first draft"));
    ASSERT_TRUE(session_.waitForSql(kNoteRow, QStringLiteral("first draft|1")));
    session_.key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !session_.noteWindowShown(); }));

    openNoteWindow();
    // The editor starts empty; the note is the list's first entry.
    const QRect window = noteWindowInPlace();
    test::click(window.topLeft() + kFirstListEntry, 1);
    session_.key(QStringLiteral("ctrl+End"));
    session_.type(QStringLiteral(" v2"));
    ASSERT_TRUE(session_.waitForSql(kNoteRow, QStringLiteral("first draft v2|2")))
        << "the reopened note was edited, no new one started";

    // History: the newest revision first; End picks the oldest, Return takes it and confirms.
    test::click(window.topLeft() + kHistoryButton, 1);
    ASSERT_TRUE(test::waitForWindow(QStringLiteral("历史版本")));
    test::keepScreenshot(QStringLiteral("note_history"));
    session_.key(QStringLiteral("End"));
    session_.key(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitForWindow(QStringLiteral("恢复此版本？")));
    session_.key(QStringLiteral("Return"));
    EXPECT_TRUE(session_.waitForSql(kNoteRow, QStringLiteral("first draft|3")));
    EXPECT_TRUE(session_.noteWindowShown()) << "the dialogs did not close the note window";

    session_.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !session_.noteWindowShown(); }));
    EXPECT_EQ(session_.sql(kNoteRow), QStringLiteral("first draft|3"));
}

const auto scenarioName = [](const ::testing::TestParamInfo<Scenario>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(
    FromEveryState, NoteWindowE2eTest,
    ::testing::Values(
        Scenario{"hidden_escape", StartState::Hidden, true, CloseBy::Escape},
        Scenario{"normal_escape", StartState::Normal, true, CloseBy::Escape},
        Scenario{"normal_toggle_hotkey", StartState::Normal, true, CloseBy::ToggleHotkey},
        Scenario{"normal_focus_loss", StartState::Normal, true, CloseBy::FocusLoss},
        Scenario{"quick_bar_notepad_hotkey", StartState::QuickBar, true, CloseBy::NotepadHotkey},
        Scenario{"quick_bar_focus_loss_no_tray", StartState::QuickBar, false, CloseBy::FocusLoss},
        Scenario{"minimized_escape_no_tray", StartState::Minimized, false, CloseBy::Escape}),
    scenarioName);

INSTANTIATE_TEST_SUITE_P(
    FromEveryState, NoteLimitE2eTest,
    ::testing::Values(Scenario{"hidden", StartState::Hidden, true, CloseBy::Escape},
                      Scenario{"normal", StartState::Normal, true, CloseBy::Escape},
                      Scenario{"quick_bar", StartState::QuickBar, true, CloseBy::Escape},
                      Scenario{"normal_no_tray", StartState::Normal, false, CloseBy::Escape}),
    scenarioName);

INSTANTIATE_TEST_SUITE_P(
    FromEveryState, NoteCommandE2eTest,
    ::testing::Values(Scenario{"hidden", StartState::Hidden, true, CloseBy::NotepadHotkey},
                      Scenario{"normal_no_tray", StartState::Normal, false, CloseBy::NotepadHotkey},
                      Scenario{"quick_bar", StartState::QuickBar, true, CloseBy::NotepadHotkey}),
    scenarioName);

INSTANTIATE_TEST_SUITE_P(FromTheHiddenWindow, NoteLongLineE2eTest,
                         ::testing::Values(Scenario{"hidden", StartState::Hidden, true,
                                                    CloseBy::Escape}),
                         scenarioName);

INSTANTIATE_TEST_SUITE_P(
    FromEveryState, NoteHistoryE2eTest,
    ::testing::Values(Scenario{"hidden", StartState::Hidden, true, CloseBy::Escape},
                      Scenario{"normal", StartState::Normal, true, CloseBy::Escape},
                      Scenario{"normal_no_tray", StartState::Normal, false, CloseBy::Escape},
                      Scenario{"quick_bar", StartState::QuickBar, true, CloseBy::Escape},
                      Scenario{"minimized_no_tray", StartState::Minimized, false, CloseBy::Escape}),
    scenarioName);

}  // namespace
}  // namespace quilp
