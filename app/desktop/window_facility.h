#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace quilp {

// The look of one window mode: decorations, stacking, minimum size and (optionally) bounds.
struct WindowFrame {
    bool titleBar = true;
    bool onTop = false;
    QSize minimumSize;
    std::optional<QRect> bounds;
};

// What the desktop controller needs of the window manager for the one main window.
class WindowFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isVisible() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isFocused() const = 0;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setTitleBarVisible(bool visible) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void center() = 0;
    virtual void showInactive() = 0;
    virtual void minimize() = 0;
    // While set, the close button reports closeRequested and leaves the window open.
    virtual void setPreventClose(bool prevent) = 0;
    // Applies a whole mode at once, on the window as it is: a shown window stays mapped and
    // keeps the focus (no re-creation, so no focus loss of our own making), a hidden one is
    // mapped later at its new place.
    virtual void setFrame(const WindowFrame& frame) = 0;

Q_SIGNALS:
    // The widgets' active window changed away from the window.
    void blurred();
    // The window system's focus left the window and its dialogs; reported even when the
    // widgets lost track of the window's activation (see WidgetWindowFacility).
    void focusLeft();
    void closeRequested();
    void minimized();
};

// The facility over a real top-level QWidget.
class WidgetWindowFacility : public WindowFacility {
    Q_OBJECT
public:
    explicit WidgetWindowFacility(QWidget* window, QObject* parent = nullptr);

    bool isVisible() const override;
    bool isMinimized() const override;
    bool isFocused() const override;
    QRect bounds() const override;
    void setBounds(const QRect& bounds) override;
    void setSize(QSize size) override;
    void setMinimumSize(QSize size) override;
    void setTitle(const QString& title) override;
    void setTitleBarVisible(bool visible) override;
    void setAlwaysOnTop(bool onTop) override;
    void center() override;
    void showInactive() override;
    void minimize() override;
    void setPreventClose(bool prevent) override;
    void setFrame(const WindowFrame& frame) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void floatOnWayland(const WindowFrame& frame, Qt::WindowFlags flags);
    void setFlags(Qt::WindowFlags flags, const QRect& geometry);
    void place(const QRect& geometry);
    bool shown() const;
    // A window without a title bar stands where it was placed: no user moves it, and the window
    // manager's reports of a move and resize pass through a midway state (the new size at the
    // old frame's corner: openbox reports the resize before it moves the frame) that would be
    // read as its place. Only the window manager's moves of a framed window are the user's.
    bool placedOnly() const;

    QPointer<QWidget> window_;
    // Where the window stands while shown, or was last placed. A hidden window's own geometry
    // is where the window manager left its client when it withdrew it (at the frame's corner,
    // a title bar higher): restoring that would put the title bar above the screen.
    std::optional<QRect> placed_;
    bool preventClose_ = false;
    bool focused_ = false;
};

}  // namespace quilp
