/*
 * Drives one running Quilp for the end-to-end tests through synthetic xdotool input, and judges
 * the outcome from outside: by the window state on the X display and by rows read from the
 * profile's database. start() prepares the settings, clipboard and tray, launches the process and
 * returns success once the normal window is active; enter() then moves that window into the state
 * a test begins from. Since a key press gives no answer, callers pair each one with a polled
 * condition. describe() gathers the same sources into text for failure messages.
 */
#include "module_session.h"

#include "host/hint_painter.h"
#include "store/store.h"
#include "support/future.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace quilp::test {

namespace {

using Mode = DesktopWatch::Mode;

// The first card's pin button, from the top-left corner of the normal window's client area.
const QPoint kFirstCardPin(305, 301);
// The status line the page shows when the tray is missing.
constexpr int kStatusLine = 30;

// A press may come before the hotkeys are registered, or be swallowed while the window manager
// is busy mapping: pressed again until the state is reached.
bool pressUntil(const ModuleSession& session, const QString& combo,
                const std::function<bool()>& done) {
    // Each press gets five seconds to take effect before the next one. The hotkeys toggle, so a
    // quick second press could undo a first one that was merely slow. The outer wait bounds the
    // repetition.
    return waitUntil([&] {
        session.key(combo);
        return waitUntil(done, std::chrono::seconds(5));
    });
}

}  // namespace

// The text also becomes part of the picture name that enter() builds, so a changed word renames
// that file: QuickBar gives "failed_enter_quick bar".
const char* stateName(StartState state) {
    switch (state) {
        case StartState::Hidden:
            return "hidden";
        case StartState::Normal:
            return "normal window";
        case StartState::QuickBar:
            return "quick bar";
        case StartState::NoteWindow:
            return "note window";
        case StartState::Minimized:
            return "minimised window";
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new state is not handled above.
    return "?";
}

::testing::AssertionResult ModuleSession::start(bool tray) {
    // Keys left down by an earlier test would change every press.
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("alt"),
             QStringLiteral("shift"), QStringLiteral("super")});
    if (!watch_.hasWindowManager()) {
        return ::testing::AssertionFailure() << "the suite runs under a window manager";
    }
    // The optional modules are switched on in the settings table before the first start.
    QDir().mkpath(desktop_.profile().stableFolder());
    {
        // The store has to be written and closed before Quilp starts, because the switches are
        // read during its start. The block also drops the last reference held here.
        const std::shared_ptr<ClipStore> store = wait(ClipStore::open(database()));
        // The adjacent literals join into one JSON object, so each piece but the last has to keep
        // its trailing comma.
        wait(store->setSetting(QStringLiteral("extensions.v1"),
                               QStringLiteral(R"({"translationSource":"official",)"
                                              R"("translation":{"installed":true,"enabled":true},)"
                                              R"("screenshot":{"installed":true,"enabled":true},)"
                                              R"("notepad":{"installed":true,"enabled":true}})")));
        wait(store->close());
    }
    // The clipboard is shared by every test on the display: a known text, so that Quilp does not
    // start by recording an image another test left there.
    copyToClipboard(QByteArrayLiteral("quilp e2e start"));
    // Without a tray the condition stops at once and nothing is started. With one, a successful
    // launch is not enough: the tray must also be seen on the display before Quilp comes up.
    if (tray && !(desktop_.startTray() && waitUntil([&] { return watch_.hasTray(); }))) {
        return ::testing::AssertionFailure() << "the tray did not start";
    }
    // quilp_ is null until this line, and quilp(), window() and noteWindowShown() dereference it
    // unchecked, so they may be used only after start() has come this far.
    quilp_ = &desktop_.start();
    if (!waitUntilStarted(watch_)) {
        return ::testing::AssertionFailure() << "Quilp did not register its hotkeys";
    }
    // The modules' hotkeys are registered after the others, once their switches are read; the
    // hint lists them then (normal, quick bar, two screenshots, notepad, pause).
    const auto ctrl = [](const char* direction) {
        runTool(QStringLiteral("xdotool"),
                {QString::fromLatin1(direction), QStringLiteral("ctrl")});
    };
    ctrl("keydown");
    std::optional<QRect> hint;
    // Waits for exactly six rows, as a lower panel means that some hotkeys are still to come. hint
    // keeps the last reading, which the failure message reports after a timeout.
    const bool listed = waitUntil([&] {
        hint = watch_.hintPanel();
        return hint && hint->height() == host::hintHeight(6);
    });
    // Released whether or not the rows appeared, since a Ctrl left down would alter later input.
    // If the two heights in the message below are equal, the panel was complete but did not go
    // away.
    ctrl("keyup");
    if (!listed || !waitUntil([&] { return !watch_.hintShown(); })) {
        return ::testing::AssertionFailure()
               << "the modules' hotkeys were not registered: the hint was "
               << (hint ? std::to_string(hint->height()) + " px high" : std::string("not shown"))
               << ", " << host::hintHeight(6) << " px for six rows\n"
               << describe(QStringLiteral("failed_start"));
    }
    if (tray && !waitUntil([&] { return watch_.trayIcon().has_value(); })) {
        return ::testing::AssertionFailure() << "no tray icon";
    }
    // enter() builds on this state: for Normal it does nothing at all.
    if (!waitUntil([&] { return watch_.mode() == Mode::Normal && watch_.active(); })) {
        return ::testing::AssertionFailure() << "the normal window did not become active";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ModuleSession::enter(StartState state) {
    bool reached = true;
    switch (state) {
        case StartState::Normal:
            break;
        case StartState::Hidden:
            reached = pressUntil(*this, QStringLiteral("alt+shift+v"),
                                 [&] { return watch_.mode() == Mode::Hidden; });
            break;
        case StartState::QuickBar:
            // A strip that is shown without being active does not count as reached.
            reached = pressUntil(*this, QStringLiteral("alt+shift+c"),
                                 [&] { return watch_.mode() == Mode::Strip && watch_.active(); });
            break;
        case StartState::NoteWindow:
            // Pressed once, not through pressUntil: the same hotkey closes an open note window, so
            // a repeat after a slow opening would undo it.
            key(QStringLiteral("alt+shift+n"));
            reached = waitForFocusedNoteWindow();
            break;
        case StartState::Minimized: {
            const QString main = window(QStringLiteral("Quilp"));
            if (!main.isEmpty()) {
                runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), main});
            }
            // With no window found this fails immediately instead of waiting for a mode change
            // that nobody asked for.
            reached = !main.isEmpty() && waitUntil([&] { return watch_.mode() == Mode::Hidden; });
            break;
        }
    }
    if (!reached) {
        return ::testing::AssertionFailure()
               << "did not reach the " << stateName(state) << "\n"
               << describe(QStringLiteral("failed_enter_") + QString::fromLatin1(stateName(state)));
    }
    return ::testing::AssertionSuccess();
}

void ModuleSession::key(const QString& combo) const {
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo});
}

void ModuleSession::type(const QString& text, int delayMillis) const {
    typeText(text, delayMillis);
}

QString ModuleSession::sql(const QString& query) const {
    const QStringList rows = databaseRows(database(), query);
    return rows.isEmpty() ? QString() : rows.first();
}

bool ModuleSession::waitForSql(const QString& query, const QString& value,
                               std::chrono::milliseconds limit) const {
    // The query runs again on every poll and the result is compared as text, so a count is awaited
    // as "1". An empty value also matches a query that returns no row.
    return waitUntil([&] { return sql(query) == value; }, limit);
}

// A missing row gives an empty string, which parses to an empty object, so the lookup falls back
// to 0 without a separate check.
int ModuleSession::usage(const QString& name) const {
    const QJsonObject counters =
        QJsonDocument::fromJson(
            sql(QStringLiteral("SELECT value FROM settings WHERE key = 'usage.counters.v1'"))
                .toUtf8())
            .object();
    return counters.value(name).toInt(0);
}

bool ModuleSession::waitForFocusedNoteWindow(std::chrono::milliseconds limit) const {
    return waitUntil([&] { return focusedWindowTitle() == kNoteTitle; }, limit);
}

QString ModuleSession::window(const QString& title) const {
    const QStringList shown = quilp_->windows(title);
    return shown.isEmpty() ? QString() : shown.first();
}

std::string ModuleSession::describe(const QString& pictureName) {
    // The picture comes first, before the slower queries below give the screen time to change.
    if (!pictureName.isEmpty()) {
        keepScreenshot(pictureName);
    }
    // A window of 820 by 620 at 10,20 is written as "10,20 820x620".
    const auto rect = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList lines;
    const Mode mode = watch_.mode();
    lines << QStringLiteral("main window: %1, %2, frame %3, %4")
                 .arg(QLatin1String(mode == Mode::Hidden  ? "hidden"
                                    : mode == Mode::Strip ? "strip"
                                                          : "normal"),
                      rect(watch_.geometry()), rect(watch_.frameGeometry()),
                      QLatin1String(watch_.active() ? "active" : "not active"));
    lines << QStringLiteral("focused window: \"%1\"").arg(focusedWindowTitle());
    lines << QStringLiteral("popups: menu %1, hint %2")
                 .arg(QLatin1String(watch_.menuShown() ? "shown" : "none"),
                      QLatin1String(watch_.hintShown() ? "shown" : "none"));
    if (quilp_ != nullptr) {
        // --all demands that a window meets every condition; otherwise xdotool accepts a match on
        // one of them.
        const QStringList shown =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--all"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(quilp_->pid()), QStringLiteral("--name"), QStringLiteral("")})
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : shown) {
            const QString title =
                runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed();
            const std::optional<QRect> place = windowGeometry(id);
            // All three values go into one arg() call, so a title that itself contains "%3" is not
            // expanded again.
            lines << QStringLiteral("  window %1 \"%2\" %3")
                         .arg(id, title, place ? rect(*place) : QStringLiteral("not viewable"));
        }
        lines << QStringLiteral("Quilp %1")
                     .arg(QLatin1String(quilp_->running() ? "runs" : "has ended"));
    }
    // SQLite's two-argument MAX yields NULL if either side is NULL, hence the COALESCE for clips
    // never used. A clip updated at 100 and used at 250 sorts as 250, an unused one as 100.
    lines << QStringLiteral("newest records: ") +
                 databaseRows(database(),
                              QStringLiteral("SELECT kind || ':' || substr(text, 1, 24) FROM clips "
                                             "WHERE deleted = 0 ORDER BY MAX(updated_at, "
                                             "COALESCE(last_used_at, 0)) DESC LIMIT 4"))
                     .join(QStringLiteral(" | "));
    return lines.join(u'\n').toStdString();
}

// For a client area at 200,100 this gives 505,401 with a tray and 505,431 without, where the
// status line pushes the cards down.
QPoint firstCardPinButton(const QRect& mainWindow, bool tray) {
    return mainWindow.topLeft() + kFirstCardPin + QPoint(0, tray ? 0 : kStatusLine);
}

// Waits for the opposite to happen and counts the timeout as success: a passing check lasts the
// whole period, a failing one ends early.
bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds period) {
    return !waitUntil([&] { return !condition(); }, period);
}

void keepScreenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("QUILP_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    // The name goes into the path unchanged, and a later picture of the same name replaces the
    // earlier one.
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       folder + QLatin1Char('/') + name + QStringLiteral(".png")});
}

}  // namespace quilp::test
