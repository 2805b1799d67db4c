#pragma once

#include "host_dispatcher.h"

#include "common/desktop_channel.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace quilp::host {

// The main window of every Quilp process. It holds the application's root widget (inside
// `content()`), the desktop channel with its dispatcher, and reports window-system happenings to
// the application as channel events.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Quilp");

    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // The widget the application fills: it has a vertical layout without margins.
    QWidget* content() const { return content_; }
    DesktopChannel& channel() const { return *channel_; }
    HostDispatcher& dispatcher() { return dispatcher_; }

    // From now on close, minimise and focus loss are reported instead of handled.
    void enableCloseHandling() { closeHandling_ = true; }
    bool closeHandling() const { return closeHandling_; }

    // Who hides the shortcut hint until its trigger key is released (the hint's owner installs it).
    void setHintSuppressor(std::function<void()> suppressor);
    void suppressHint() const;

    // Restores a minimised window, else shows it, and brings it to the front.
    void restoreAndActivate();
    // A second launch asked for the window: only a window still titled "Quilp" answers.
    void showForSecondLaunch();
    // A command from a later launch's command line reaches the application as the event its
    // hotkey or tray entry sends.
    void relayCommand(const QString& word);
    bool visibleAndNotMinimized() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendEvent(const QString& name, Value argument = {});

    QWidget* content_;
    std::unique_ptr<DesktopChannel> channel_;
    HostDispatcher dispatcher_;
    std::function<void()> hintSuppressor_;
    bool closeHandling_ = false;
};

}  // namespace quilp::host
