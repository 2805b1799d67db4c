#pragma once

#include <QColor>
#include <QIcon>

class QString;
class QToolButton;
class QWidget;

namespace quilp {

// Line icons of the note window and the pin window, in the style of the glass icons.
enum class NoteIcon {
    Close,
    Add,
    Check,
    Sync,
    PinOutline,
    PinFilled,
    History,
    Tag,
    Document,
    List,
    Resize,
};

// `turn` rotates the icon about its centre (degrees), for the spinning sync icon.
QIcon noteIcon(NoteIcon icon, const QColor& color, int size = 20, qreal turn = 0);

// Sets the button's icon with a faded look for the disabled state.
void setNoteButtonIcon(QToolButton* button, const QIcon& icon);

// A flat icon button of the note window's bars, found by its object name.
QToolButton* noteButton(const QString& name, const QIcon& icon, const QString& tip,
                        QWidget* parent);

}  // namespace quilp
