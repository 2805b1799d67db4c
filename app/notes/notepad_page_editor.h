#pragma once

#include "notes/note_body_edit.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quilp {

// The editor panel of the note window: title, the row of note actions with the character count,
// the body, the tags, the error line and the save status.
class NotepadEditor : public QWidget {
    Q_OBJECT
public:
    explicit NotepadEditor(QWidget* parent = nullptr);

    QString title() const;
    QString body() const;
    QString tags() const;
    // Fills the inputs without reporting an edit.
    void setTexts(const QString& title, const QString& body, const QString& tags);

    void setPinned(bool pinned);
    void setHasId(bool hasId);
    void setError(const std::optional<QString>& text);
    void setSaving(bool saving);
    // Character count and copy button from the body.
    void updateCounts();
    void focusBody();

    QLineEdit* titleInput() const { return title_; }
    NoteBodyEdit* bodyInput() const { return body_; }
    QLineEdit* tagsInput() const { return tags_; }
    QToolButton* pinButton() const { return pin_; }
    QToolButton* historyButton() const { return history_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* trashButton() const { return trash_; }
    QLabel* countLabel() const { return count_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* statusLabel() const { return status_; }

    // The number of Unicode code points, followed by " 字".
    static QString countText(const QString& body);

Q_SIGNALS:
    void edited();
    void pinClicked();
    void historyClicked();
    void copyClicked();
    void trashClicked();

private:
    QLineEdit* title_;
    QToolButton* pin_;
    QToolButton* history_;
    QToolButton* copy_;
    QToolButton* trash_;
    QLabel* count_;
    NoteBodyEdit* body_;
    QLineEdit* tags_;
    QLabel* error_;
    QLabel* status_;
};

}  // namespace quilp
