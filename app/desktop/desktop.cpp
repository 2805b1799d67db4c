#include "desktop/desktop.h"

#include "desktop/tray.h"
#include "desktop/window_facility.h"

#include "common/clock.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPointer>

#include <array>
#include <chrono>

namespace quilp {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kTrayPressWindowMs = 2000;
const QString kTrayFailed = QStringLiteral("托盘创建失败，关闭按钮将正常退出，避免无法找回窗口");
constexpr auto kBlurDelay = 80ms;
// When a dialog of the note window closes, the window manager hands the focus back to the note
// window on its own time: only a focus that stays away this long closes the note.
constexpr auto kNoteFocusSettle = 400ms;

const QSize kQuickMinimum(320, 220);

std::optional<QRect> rectFrom(const Value& value) {
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!value[QString::fromLatin1(key)].isNumber()) {
            return std::nullopt;
        }
    }
    const double x = value[QStringLiteral("x")].toDouble();
    const double y = value[QStringLiteral("y")].toDouble();
    const double width = value[QStringLiteral("width")].toDouble();
    const double height = value[QStringLiteral("height")].toDouble();
    return QRect(QPoint(qRound(x), qRound(y)),
                 QPoint(qRound(x + width) - 1, qRound(y + height) - 1));
}

}  // namespace

DesktopController::DesktopController(std::shared_ptr<ClipStore> store, Facilities facilities,
                                     QObject* parent)
    : QObject(parent), store_(std::move(store)), facilities_(std::move(facilities)) {
    if (!facilities_.clock) {
        facilities_.clock = Clock::system();
    }
}

DesktopController::~DesktopController() = default;

qint64 DesktopController::now() const {
    return facilities_.clock->nowMillis();
}

void DesktopController::setStatus(const QString& message) {
    statusMessage_ = message;
}

void DesktopController::start(std::function<QCoro::Task<>()> action) {
    // Work started by an event or a listener has no caller to report to.
    ++pendingWork_;
    QPointer<DesktopController> self(this);
    runDetached(
        [self, action = std::move(action)]() -> QCoro::Task<> {
            co_await action();
            if (self) {
                --self->pendingWork_;
            }
        },
        [self](const std::exception_ptr&) {
            if (self) {
                --self->pendingWork_;
            }
        });
}

QCoro::Task<> DesktopController::initialize() {
    QPointer<DesktopController> self(this);
    WindowFacility* window = facilities_.window;
    connect(window, &WindowFacility::blurred, this, &DesktopController::onWindowBlur);
    connect(window, &WindowFacility::focusLeft, this, &DesktopController::onWindowFocusLeft);
    connect(window, &WindowFacility::closeRequested, this, &DesktopController::onWindowClose);
    connect(window, &WindowFacility::minimized, this, &DesktopController::onWindowMinimize);
    TrayFacility* tray = facilities_.tray;
    connect(tray, &TrayFacility::iconPressed, this, &DesktopController::onTrayIconMouseDown);
    connect(tray, &TrayFacility::iconRightPressed, this,
            &DesktopController::onTrayIconRightMouseDown);
    connect(tray, &TrayFacility::menuItemClicked, this, &DesktopController::onTrayMenuItemClick);
    connect(tray, &TrayFacility::trayAppeared, this, &DesktopController::onTrayAppeared);
    connect(facilities_.channel, &DesktopChannel::eventReceived, this,
            &DesktopController::onHostEvent);

    const QString desktopUnreadable = QStringLiteral("桌面设置读取失败，已使用默认值");
    bool preferencesRead = false;
    try {
        const std::optional<QString> stored =
            co_await store_->setting(DesktopPreferences::kSettingKey);
        if (!self) {
            co_return;
        }
        if (stored) {
            preferences_ = DesktopPreferences::decode(*stored);
        }
        preferencesRead = true;
    } catch (...) {
        if (!self) {
            co_return;
        }
        preferences_ = DesktopPreferences{};
        setStatus(desktopUnreadable);
    }
    if (preferencesRead) {
        try {
            co_await refreshHintPauseForBoot();
        } catch (...) {
            if (self) {
                setStatus(desktopUnreadable);
            }
        }
    }
    if (!self) {
        co_return;
    }

    try {
        co_await setUpTray();
    } catch (...) {
        if (self) {
            setStatus(kTrayFailed);
        }
    }
    if (!self) {
        co_return;
    }

    // Module availability set before the start has finished is only stored: registered here,
    // also when it arrives after this registration, while the startup state is read.
    const auto availability = [this] {
        return std::array{notepadAvailable_, screenshotAvailable_, translationAvailable_};
    };
    const QString hotkeysFailed = QStringLiteral("快捷键被占用或无法注册，请到设置中更换");
    std::array<bool, 3> registeredFor = availability();
    try {
        co_await _register(preferences_);
    } catch (...) {
        if (self) {
            setStatus(hotkeysFailed);
        }
    }
    if (!self) {
        co_return;
    }

    try {
        co_await facilities_.channel->invoke(QStringLiteral("startupRepair"));
        if (self) {
            co_await refreshStartup();
        }
    } catch (...) {
        if (self) {
            setStatus(QStringLiteral("无法读取开机启动状态，可在设置中重试"));
        }
    }
    while (self && availability() != registeredFor) {
        registeredFor = availability();
        try {
            co_await _register(preferences_);
        } catch (...) {
            if (self) {
                setStatus(hotkeysFailed);
            }
        }
    }
    if (!self) {
        co_return;
    }

    ready_ = true;
    notify();
}

QCoro::Task<> DesktopController::setUpTray() {
    TrayFacility* tray = facilities_.tray;
    tray->setIcon(facilities_.trayIconPath);
    tray->setToolTip(QStringLiteral("Quilp · 本地剪贴板"));
    tray->setMenu({
        {QStringLiteral("show"), QStringLiteral("显示 Quilp")},
        {QStringLiteral("quick"), QStringLiteral("底部快捷栏")},
        {QStringLiteral("hide"), QStringLiteral("隐藏窗口")},
        {QString(), QString()},
        {QStringLiteral("exit"), QStringLiteral("退出 Quilp")},
    });
    trayReady_ = true;
    facilities_.window->setPreventClose(true);
    co_await facilities_.channel->invoke(QStringLiteral("setCloseHandling"));
}

QCoro::Task<DesktopController::WindowTurn> DesktopController::windowTurn() {
    QPointer<DesktopController> self(this);
    std::shared_ptr<AsyncLock> lock = windowLock_;
    AsyncLock::Guard guard = co_await lock->acquire();
    co_return WindowTurn{std::move(lock), std::move(guard), std::move(self)};
}

// Window primitives; callers hold the window lock.

QCoro::Task<> DesktopController::hideWindow() {
    if (trayReady_) {
        co_await facilities_.channel->invoke(QStringLiteral("hideWindow"));
    } else {
        facilities_.window->minimize();
    }
}

QCoro::Task<> DesktopController::showWindow() {
    QPointer<DesktopController> self(this);
    ++shows_;
    if (callbacks_.beforeShow) {
        co_await callbacks_.beforeShow();
        if (!self) {
            co_return;
        }
    }
    co_await facilities_.channel->invoke(QStringLiteral("showWindow"));
    if (self && callbacks_.afterShow) {
        callbacks_.afterShow();
    }
}

bool DesktopController::windowShown() const {
    return facilities_.window->isVisible();
}

QCoro::Task<> DesktopController::setMode(bool quick) {
    if (!quick && !quickMode_) {
        co_return;
    }
    QPointer<DesktopController> self(this);
    WindowFacility* window = facilities_.window;
    if (quick) {
        std::optional<QRect> strip;
        try {
            strip = rectFrom(co_await facilities_.channel->invoke(QStringLiteral("quickBounds")));
        } catch (const PlatformError&) {
        }
        if (!self) {
            co_return;
        }
        if (!strip) {
            throw MessageError(QStringLiteral("无法获取屏幕尺寸"));
        }
        if (!quickMode_) {
            normalBounds_ = window->bounds();
        }
        window->setFrame(
            {.titleBar = false, .onTop = true, .minimumSize = kQuickMinimum, .bounds = strip});
    } else {
        window->setFrame({.titleBar = true,
                          .onTop = false,
                          .minimumSize = kNormalMinimumSize,
                          .bounds = normalBounds_});
    }
    quickMode_ = quick;
    notify();
}

QRect DesktopController::windowBounds() const {
    return facilities_.window->bounds();
}

// Window operations.

QCoro::Task<> DesktopController::show() {
    return showIn(false);
}

QCoro::Task<> DesktopController::showQuick() {
    return showIn(true);
}

QCoro::Task<> DesktopController::showIn(bool quick) {
    const WindowTurn turn = co_await windowTurn();
    if (!turn || noteMode_) {
        co_return;
    }
    hiddenFromNormal_ = false;
    co_await setMode(quick);
    if (turn) {
        co_await showWindow();
    }
}

QCoro::Task<> DesktopController::hide() {
    const WindowTurn turn = co_await windowTurn();
    if (turn) {
        co_await hideWindow();
    }
}

QCoro::Task<> DesktopController::finishHiddenStart() {
    const WindowTurn turn = co_await windowTurn();
    if (!turn) {
        co_return;
    }
    WindowFacility* window = facilities_.window;
    if (window->isVisible() && !window->isMinimized()) {
        // A show that came before the controller listened did not reach afterShow.
        co_await showWindow();
    } else {
        co_await hideWindow();
    }
}

QCoro::Task<> DesktopController::toggle() {
    return toggleIn(false);
}

QCoro::Task<> DesktopController::toggleQuick() {
    return toggleIn(true);
}

QCoro::Task<> DesktopController::toggleIn(bool quick) {
    if (noteMode_) {
        co_await closeNote();
        co_return;
    }
    const WindowTurn turn = co_await windowTurn();
    if (!turn) {
        co_return;
    }
    hiddenFromNormal_ = false;
    WindowFacility* window = facilities_.window;
    if (quickMode_ == quick && window->isVisible() && !window->isMinimized()) {
        co_await hideWindow();
    } else {
        co_await setMode(quick);
        if (turn) {
            co_await showWindow();
        }
    }
}

QCoro::Task<> DesktopController::hideNormalToTray() {
    const WindowTurn turn = co_await windowTurn();
    if (!turn) {
        co_return;
    }
    hiddenFromNormal_ = !quickMode_;
    co_await hideWindow();
}

// Rules reached from the host's events and the window facility.

// The one focus-loss rule of every mode. The wait lets a hotkey or tray press that caused the
// loss be served first, and a deactivation by the window's own re-mapping be followed by its
// activation; the check then runs under the lock on the state that resulted.
QCoro::Task<> DesktopController::blurRule() {
    QPointer<DesktopController> self(this);
    // A loss that came before a later show (a hide and a show in quick succession on a busy
    // machine) says nothing of the window now shown, which may not have its focus yet.
    const int shows = shows_;
    co_await QCoro::sleepFor(kBlurDelay);
    if (!self) {
        co_return;
    }
    bool leaveNote = false;
    {
        const WindowTurn turn = co_await windowTurn();
        if (!turn) {
            co_return;
        }
        WindowFacility* window = facilities_.window;
        if (!window->isVisible() || window->isFocused() || shows_ != shows) {
            co_return;
        }
        if (noteMode_) {
            leaveNote = focusLeftApplication();
        } else if (quickMode_ && autoHideHolds_ == 0) {
            co_await hideWindow();
        }
    }
    if (leaveNote) {
        co_await QCoro::sleepFor(kNoteFocusSettle);
        if (!self) {
            co_return;
        }
        const WindowTurn turn = co_await windowTurn();
        if (!turn) {
            co_return;
        }
        WindowFacility* window = facilities_.window;
        leaveNote =
            noteMode_ && window->isVisible() && !window->isFocused() && focusLeftApplication();
    }
    // Saving the note runs outside the lock: closing the note window takes it again.
    if (leaveNote && self) {
        co_await closeNote();
    }
}

QCoro::Task<> DesktopController::closeRule() {
    if (noteMode_) {
        co_await closeNote();
    } else if (preferences_.closeToTray && trayReady_) {
        co_await hideNormalToTray();
    } else {
        co_await quit();
    }
}

QCoro::Task<> DesktopController::minimizeRule() {
    if (noteMode_) {
        co_await closeNote();
    } else if (preferences_.minimizeToTray && trayReady_) {
        co_await hideNormalToTray();
    }
}

void DesktopController::onWindowBlur() {
    // The note window follows the window system's focus instead (onWindowFocusLeft).
    if (noteMode_) {
        return;
    }
    start([this] { return blurRule(); });
}

void DesktopController::onWindowClose() {
    start([this] { return closeRule(); });
}

void DesktopController::onWindowMinimize() {
    start([this] { return minimizeRule(); });
}

void DesktopController::rememberTrayPress(bool visible) {
    lastTrayPress_ = TrayPress{visible && quickMode_, now()};
}

void DesktopController::onTrayIconMouseDown() {
    const std::optional<TrayPress> press = std::exchange(lastTrayPress_, std::nullopt);
    if (hiddenFromNormal_) {
        hiddenFromNormal_ = false;
        start([this] { return show(); });
    } else if (press && press->quickVisible && now() - press->at < kTrayPressWindowMs) {
        start([this] { return hide(); });
    } else {
        start([this] { return toggleQuick(); });
    }
}

void DesktopController::onTrayIconRightMouseDown() {
    facilities_.tray->popUpMenu();
}

void DesktopController::onTrayMenuItemClick(const QString& key) {
    if (key == QLatin1String("show")) {
        start([this] { return show(); });
    } else if (key == QLatin1String("quick")) {
        start([this] { return toggleQuick(); });
    } else if (key == QLatin1String("hide")) {
        start([this] { return hide(); });
    } else if (key == QLatin1String("exit")) {
        start([this] { return quit(); });
    }
}

void DesktopController::onTrayAppeared() {
    start([this]() -> QCoro::Task<> {
        if (trayReady_ || quitting_) {
            co_return;
        }
        QPointer<DesktopController> self(this);
        try {
            co_await setUpTray();
        } catch (...) {
            co_return;
        }
        if (!self) {
            co_return;
        }
        if (statusMessage_ == kTrayFailed) {
            statusMessage_.reset();
        }
        notify();
    });
}

void DesktopController::onHostEvent(const QString& name, const Value& argument) {
    QString action = name;
    if (name == QLatin1String("hintAction")) {
        const QString id = argument.toString();
        action = id == QLatin1String("normal")  ? QStringLiteral("toggle")
                 : id == QLatin1String("quick") ? QStringLiteral("quick")
                                                : id;
        if (action == QLatin1String("hintAction")) {
            return;
        }
    }
    if (action == QLatin1String("toggle")) {
        start([this] { return toggle(); });
    } else if (action == QLatin1String("quick")) {
        start([this] { return toggleQuick(); });
    } else if (action == QLatin1String("blur")) {
        start([this] { return blurRule(); });
    } else if (action == QLatin1String("trayPress")) {
        rememberTrayPress(argument.isBool() && argument.toBool());
    } else if (action == QLatin1String("show")) {
        start([this] { return show(); });
    } else if (action == QLatin1String("screenshot") ||
               action == QLatin1String("screenshotTranslate")) {
        const bool translate = action == QLatin1String("screenshotTranslate");
        start([this, translate]() -> QCoro::Task<> {
            if (callbacks_.screenshot) {
                co_await callbacks_.screenshot(translate);
            }
        });
    } else if (action == QLatin1String("notepad")) {
        start([this]() -> QCoro::Task<> {
            if (callbacks_.openNotepad) {
                co_await callbacks_.openNotepad();
            }
        });
    } else if (action == QLatin1String("hide")) {
        start([this] { return hide(); });
    } else if (action == QLatin1String("quit")) {
        start([this] { return quit(); });
    } else if (action == QLatin1String("pause") || action == QLatin1String("resume")) {
        const bool paused = action == QLatin1String("pause");
        start([this, paused]() -> QCoro::Task<> {
            if (callbacks_.setPaused) {
                co_await callbacks_.setPaused(paused);
            }
        });
    } else if (action == QLatin1String("disableHint")) {
        start([this] { return pauseHintForBoot(); });
    } else if (action == QLatin1String("close")) {
        onWindowClose();
    } else if (action == QLatin1String("minimize")) {
        onWindowMinimize();
    }
}

QCoro::Task<> DesktopController::quit() {
    if (quitting_) {
        co_return;
    }
    quitting_ = true;
    QPointer<DesktopController> self(this);
    if (callbacks_.beforeQuit) {
        try {
            co_await callbacks_.beforeQuit();
        } catch (...) {
        }
    }
    if (!self) {
        co_return;
    }
    try {
        co_await store_->close();
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    if (trayReady_) {
        facilities_.tray->destroy();
    }
    if (facilities_.exitProcess) {
        facilities_.exitProcess(0);
    }
}

}  // namespace quilp
