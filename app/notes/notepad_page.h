#pragma once

#include "store/notepad.h"

#include "common/async.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QToolButton;

namespace quilp {

class ClipStore;
class Clipboard;
class NotepadEditor;
class NotepadList;
class NotepadDrawer;

// The note being edited; no id until its first save.
struct NoteDraft {
    std::optional<QString> id;
    QString title;
    QString body;
    QString tags;
    bool pinned = false;
};

// The screen of the note window: the list of notes with search and trash beside (or, narrow, in a
// drawer over) an editor that saves by itself 700 ms after the last edit. Saves run one after
// another on one chain; the close action leaves the note window.
class NotepadPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutosaveMs = 700;
    static constexpr int kWideLayoutWidth = 680;

    NotepadPage(std::shared_ptr<ClipStore> store, std::function<QCoro::Task<>()> closeAction,
                Clipboard* clipboard, QWidget* parent = nullptr);
    ~NotepadPage() override;

    QCoro::Task<> refresh();
    // Every edit of title, body or tags.
    void changed();
    // Saves the draft now; throws what the save threw.
    QCoro::Task<> flush();
    QCoro::Task<> saveAndClose();
    void showNote(const Note& note);
    QCoro::Task<> select(Note note);
    QCoro::Task<> newNote();
    QCoro::Task<> togglePin();
    QCoro::Task<> deleteCurrent();
    QCoro::Task<> showHistory();
    // A tap on a list entry: in the trash it restores the note first.
    QCoro::Task<> tapNote(Note note);
    QCoro::Task<> setTrashMode(bool trash);
    void copyBody();

    const NoteDraft& draft() const { return draft_; }
    const QList<Note>& notes() const { return notes_; }
    bool trashMode() const { return trash_; }
    bool saving() const { return saving_; }
    bool closing() const { return closing_; }
    const std::optional<QString>& errorText() const { return error_; }
    bool wideLayout() const { return wide_; }

Q_SIGNALS:
    // A refresh showed a new list.
    void notesShown();
    // A save step finished (successfully or not).
    void saveFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> saveStep();
    void takeInputs();
    void clearEditor();
    void setError(std::optional<QString> text);
    void setSaving(bool saving);
    void redraw();
    void applyLayout();
    // Starts an action whose failure is already shown in the error line.
    void launch(std::function<QCoro::Task<>()> action);

    NoteRepository repository_;
    std::function<QCoro::Task<>()> closeAction_;
    Clipboard* clipboard_;

    NoteDraft draft_;
    QList<Note> notes_;
    bool trash_ = false;
    bool closing_ = false;
    bool saving_ = false;
    bool wide_ = true;
    bool focusedOnce_ = false;
    std::optional<QString> error_;
    QString search_;
    quint64 refreshGeneration_ = 0;
    // Shared with running saves, so a save that outlives the page still releases it.
    std::shared_ptr<AsyncLock> saveChain_ = std::make_shared<AsyncLock>();

    QTimer* autosave_;
    QTimer* spinner_;
    int spinnerTurn_ = 0;
    QToolButton* listButton_;
    QToolButton* saveButton_;
    NotepadList* list_;
    NotepadEditor* editor_;
    NotepadDrawer* drawer_;
    QWidget* listSlot_;
    QWidget* listPanel_;
};

}  // namespace quilp
