/*
 * Saves power by setting the application-wide cursor flash time to zero when the quiet timer runs
 * out and restoring the saved value on the next input. The flash time itself is the only blinking
 * state.
 */
#include "shell/desktop_cursor_blink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace quilp {

CursorBlinkLimit::CursorBlinkLimit(QObject* parent, std::chrono::milliseconds quietTime)
    : QObject(parent), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietTime);
    connect(&quiet_, &QTimer::timeout, this, &CursorBlinkLimit::stopBlinking);
    // A filter on the application object sees events for all its widgets, so no field has to
    // register itself.
    QCoreApplication::instance()->installEventFilter(this);
    quiet_.start();
}

CursorBlinkLimit::~CursorBlinkLimit() {
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

bool CursorBlinkLimit::isBlinking() const {
    return QGuiApplication::styleHints()->cursorFlashTime() != 0;
}

bool CursorBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
            if (!isBlinking()) {
                QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
            }
            // Starting a running timer restarts its countdown, so blinking stops only a full quiet
            // time after the last input.
            quiet_.start();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkLimit::stopBlinking() {
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace quilp
