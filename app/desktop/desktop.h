#pragma once

#include "desktop/desktop_preferences.h"

#include "common/async.h"
#include "common/value.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quilp {

class Clock;
class ClipStore;
class DesktopChannel;
class TrayFacility;
class WindowFacility;

// The main process's single owner of the window and of every call into the host: window modes
// (hidden, normal, quick bar, note window) under one window lock, the tray, hotkey and hint
// registration with rollback, the hint pause for this boot, login startup and an orderly quit.
// Listeners rebuild on changed().
class DesktopController : public QObject {
    Q_OBJECT
public:
    struct Facilities {
        DesktopChannel* channel = nullptr;
        WindowFacility* window = nullptr;
        TrayFacility* tray = nullptr;
        QString trayIconPath;
        std::shared_ptr<const Clock> clock;
        std::function<void(int)> exitProcess;  // ends the process with the given code
    };

    // Slots the library page fills.
    struct Callbacks {
        std::function<QCoro::Task<>()> beforeQuit;
        // Brings what the window shows up to date before it appears.
        std::function<QCoro::Task<>()> beforeShow;
        std::function<void()> afterShow;
        std::function<QCoro::Task<>(bool translate)> screenshot;
        std::function<QCoro::Task<>()> openNotepad;
        std::function<QCoro::Task<>()> closeNote;
        std::function<QCoro::Task<>(bool paused)> setPaused;
    };

    DesktopController(std::shared_ptr<ClipStore> store, Facilities facilities,
                      QObject* parent = nullptr);
    ~DesktopController() override;

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

    const DesktopPreferences& preferences() const { return preferences_; }
    bool ready() const { return ready_; }
    bool trayReady() const { return trayReady_; }
    bool startupEnabled() const { return startupEnabled_; }
    bool startupRegistered() const { return startupRegistered_; }
    bool startupBlocked() const { return startupBlocked_; }
    bool showOnLogin() const { return showOnLogin_; }
    const QString& startupTarget() const { return startupTarget_; }
    const std::optional<QString>& statusMessage() const { return statusMessage_; }
    bool quickMode() const { return quickMode_; }
    // The window is on screen (hidden to the tray it is not; minimised it still counts).
    bool windowShown() const;
    bool noteMode() const { return noteMode_; }
    // The application window's bounds (the library window, or the quick bar in quick mode).
    QRect windowBounds() const;
    bool screenshotAvailable() const { return screenshotAvailable_; }
    bool translationAvailable() const { return translationAvailable_; }
    bool notepadAvailable() const { return notepadAvailable_; }
    bool hintPausedForBoot() const { return hintPausedForBoot_; }
    // Work started by host events and listeners that has not finished yet.
    int pendingWork() const { return pendingWork_; }

    QCoro::Task<> initialize();

    QCoro::Task<> show();
    QCoro::Task<> showQuick();
    QCoro::Task<> hide();
    // The end of a hidden start: the window stays hidden, unless the user showed it meanwhile
    // (a second launch, a hotkey), which stands.
    QCoro::Task<> finishHiddenStart();
    QCoro::Task<> toggle();
    QCoro::Task<> toggleQuick();
    QCoro::Task<> hideNormalToTray();
    QCoro::Task<> openNoteWindow();
    QCoro::Task<> closeNoteWindow();
    // Runs the action while losing focus does not hide the quick bar.
    template <typename T>
    QCoro::Task<T> holdAutoHide(std::function<QCoro::Task<T>()> action);

    QCoro::Task<> savePreferences(DesktopPreferences preferences);
    QCoro::Task<> setExtensionAvailability(bool notepad, bool screenshot, bool translation);
    QCoro::Task<> pauseHintForBoot();
    QCoro::Task<> resumeHintForBoot();
    QCoro::Task<> refreshHintPauseForBoot();
    QCoro::Task<> setStartup(bool enabled);
    QCoro::Task<> setStartupMode(bool showOnLogin);
    QCoro::Task<> refreshStartup();
    QCoro::Task<> quit();
    void rememberTrayPress(bool visible);

    // The close-note slot, or nothing when none is set.
    QCoro::Task<> closeNote();

    // Listener entries of the window and tray facilities.
    void onWindowBlur();
    void onWindowFocusLeft();
    void onWindowClose();
    void onWindowMinimize();
    void onTrayIconMouseDown();
    void onTrayIconRightMouseDown();
    void onTrayMenuItemClick(const QString& key);
    // A tray that was missing at start appeared: set it up and take the tray path from now on.
    void onTrayAppeared();

Q_SIGNALS:
    void changed();

private:
    // The normal window's least size: the quick bar and the note window give it back.
    static constexpr QSize kNormalMinimumSize{420, 500};

    struct TrayPress {
        bool quickVisible;
        qint64 at;
    };
    struct NoteRestore {
        std::optional<QRect> bounds;
        bool visible = false;
        bool quick = false;
    };
    // The window lock held by one coroutine. A coroutine can resume after the controller is
    // gone (a host answer or a timer arriving late): it then ends at its next check without
    // touching the controller, and the lock it releases lives on in its copy.
    struct WindowTurn {
        std::shared_ptr<AsyncLock> lock;
        AsyncLock::Guard guard;
        QPointer<DesktopController> self;
        explicit operator bool() const { return !self.isNull(); }
    };

    void notify() { Q_EMIT changed(); }
    void setStatus(const QString& message);
    void onHostEvent(const QString& name, const Value& argument);
    void start(std::function<QCoro::Task<>()> action);
    qint64 now() const;

    QCoro::Task<WindowTurn> windowTurn();
    QCoro::Task<> setUpTray();
    QCoro::Task<> hideWindow();
    QCoro::Task<> showWindow();
    QCoro::Task<> setMode(bool quick);
    // The normal window (false) or the quick bar (true), under the window lock.
    QCoro::Task<> showIn(bool quick);
    QCoro::Task<> toggleIn(bool quick);
    QCoro::Task<> restoreFromNote(bool showPrevious);
    QCoro::Task<> blurRule();
    // The focus went to another program, not to a window of this one (a dialog of the note
    // window, for instance).
    static bool focusLeftApplication();
    QCoro::Task<> closeRule();
    QCoro::Task<> minimizeRule();
    QCoro::Task<> _register(const DesktopPreferences& preferences);
    QCoro::Task<std::optional<qint64>> bootTime();

    std::shared_ptr<ClipStore> store_;
    Facilities facilities_;
    Callbacks callbacks_;
    std::shared_ptr<AsyncLock> windowLock_ = std::make_shared<AsyncLock>();

    DesktopPreferences preferences_ = DesktopPreferences{};
    bool ready_ = false;
    bool trayReady_ = false;
    bool startupEnabled_ = false;
    bool startupRegistered_ = false;
    bool startupBlocked_ = false;
    bool showOnLogin_ = true;
    QString startupTarget_;
    std::optional<QString> statusMessage_;
    bool quickMode_ = false;
    bool noteMode_ = false;
    bool screenshotAvailable_ = false;
    bool translationAvailable_ = false;
    bool notepadAvailable_ = false;
    bool hintPausedForBoot_ = false;
    int pendingWork_ = 0;

    bool quitting_ = false;
    bool hiddenFromNormal_ = false;
    int autoHideHolds_ = 0;
    int shows_ = 0;  // window shows so far: a focus loss from before the latest show is stale
    std::optional<TrayPress> lastTrayPress_;
    std::optional<QRect> normalBounds_;
    NoteRestore note_;
};

template <typename T>
QCoro::Task<T> DesktopController::holdAutoHide(std::function<QCoro::Task<T>()> action) {
    ++autoHideHolds_;
    // The action may outlive the controller (a dialog open while the window closes).
    struct Release {
        QPointer<DesktopController> self;
        ~Release() {
            if (self) {
                --self->autoHideHolds_;
            }
        }
    } release{this};
    co_return co_await action();
}

}  // namespace quilp
