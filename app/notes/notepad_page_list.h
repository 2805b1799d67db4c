#pragma once

#include "store/notepad.h"

#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace quilp {

// The note list of the note window: search, the notes (pinned first, as listed), the trash switch.
class NotepadList : public QWidget {
    Q_OBJECT
public:
    explicit NotepadList(QWidget* parent = nullptr);

    void setNotes(const QList<Note>& notes, const std::optional<QString>& current);
    void setCurrent(const std::optional<QString>& current);
    void setTrash(bool trash);

    QLineEdit* searchInput() const { return search_; }
    QListWidget* view() const { return view_; }
    QCheckBox* trashSwitch() const { return trash_; }

    // The second line of an entry: local time, two spaces, the body on one line.
    static QString subtitle(const Note& note);

Q_SIGNALS:
    void searchChanged(const QString& text);
    void noteTapped(const Note& note);
    void trashToggled(bool trash);

private:
    QLineEdit* search_;
    QListWidget* view_;
    QCheckBox* trash_;
    QList<Note> notes_;
};

// The side drawer of the narrow layout: a sheet from the left over a dimmed page; a tap on the
// dimmed part closes it.
class NotepadDrawer : public QWidget {
    Q_OBJECT
public:
    explicit NotepadDrawer(QWidget* parent);
    // The sheet takes the content while the drawer holds it.
    void setContent(QWidget* content);
    QWidget* takeContent();
    void open();
    void close();
    bool isOpen() const { return isVisible(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* sheet_;
    QWidget* content_ = nullptr;
};

}  // namespace quilp
