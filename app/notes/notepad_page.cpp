#include "notes/notepad_page.h"

#include "notes/notepad_page_editor.h"
#include "notes/notepad_page_history.h"
#include "notes/notepad_page_list.h"
#include "ui/note_icons.h"

#include "common/errors.h"
#include "desktop/clipboard.h"
#include "ui/glass_dialog.h"
#include "ui/glass_theme.h"

#include <QCheckBox>
#include <QCoroFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kListWidth = 270;
constexpr int kSpinnerStepMs = 60;

const QString kSaveFailed = QStringLiteral("笔记保存失败，请检查本地存储");
const QString kActionFailed = QStringLiteral("笔记操作失败，请检查本地存储");

}  // namespace

NotepadPage::NotepadPage(std::shared_ptr<ClipStore> store,
                         std::function<QCoro::Task<>()> closeAction, Clipboard* clipboard,
                         QWidget* parent)
    : QWidget(parent)
    , repository_(std::move(store))
    , closeAction_(std::move(closeAction))
    , clipboard_(clipboard)
    , autosave_(new QTimer(this))
    , spinner_(new QTimer(this))
    , list_(new NotepadList)
    , editor_(new NotepadEditor)
    , drawer_(nullptr)
    , listSlot_(new QWidget)
    , listPanel_(nullptr) {
    setObjectName(QStringLiteral("notepadPage"));
    // Each edit starts the timer anew, so a save comes kAutosaveMs after the last edit and not in
    // the middle of steady typing.
    autosave_->setSingleShot(true);
    autosave_->setInterval(kAutosaveMs);
    connect(autosave_, &QTimer::timeout, this, [this] { launch([this] { return flush(); }); });
    spinner_->setInterval(kSpinnerStepMs);
    connect(spinner_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 60 ms make one turn in 720 ms.
        spinnerTurn_ = (spinnerTurn_ + 30) % 360;
        saveButton_->setIcon(noteIcon(NoteIcon::Sync, glass::kSeed, 20, spinnerTurn_));
    });

    // App bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("noteAppBar"));
    auto* closeButton =
        noteButton(QStringLiteral("noteClose"), noteIcon(NoteIcon::Close, glass::kText),
                   QStringLiteral("保存并收起"), bar);
    listButton_ =
        noteButton(QStringLiteral("noteListButton"), noteIcon(NoteIcon::List, glass::kText),
                   QStringLiteral("笔记列表"), bar);
    auto* title = new QLabel(QStringLiteral("记事本"), bar);
    title->setProperty("glassRole", QStringLiteral("title"));
    auto* addButton = noteButton(QStringLiteral("noteNew"), noteIcon(NoteIcon::Add, glass::kText),
                                 QStringLiteral("新建笔记"), bar);
    // Created without icon or tip; setSaving(false) at the end of the constructor supplies both.
    saveButton_ = noteButton(QStringLiteral("noteSave"), {}, {}, bar);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 8, 12, 4);
    barLayout->setSpacing(4);
    barLayout->addWidget(closeButton);
    barLayout->addWidget(listButton_);
    barLayout->addSpacing(4);
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    barLayout->addWidget(addButton);
    barLayout->addWidget(saveButton_);

    // The list panel (wide) and the editor panel.
    auto* slotLayout = new QVBoxLayout(listSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(list_);
    listPanel_ = new GlassPanel(listSlot_, 22, QMargins(14, 14, 14, 12), 12);
    // GlassPanel's shadow margins lie within its width, so they are added to leave kListWidth for
    // the panel itself.
    listPanel_->setFixedWidth(kListWidth + GlassPanel::shadowMargins().left() +
                              GlassPanel::shadowMargins().right());
    auto* editorPanel = new GlassPanel(editor_, 22, QMargins(18, 12, 18, 12), 12);
    auto* panels = new QHBoxLayout;
    panels->setContentsMargins(6, 0, 6, 0);
    panels->setSpacing(0);
    panels->addWidget(listPanel_);
    panels->addWidget(editorPanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addLayout(panels, 1);
    // Created after the bar and the panels have become children of the page, because Qt stacks
    // later siblings on top and the drawer has to cover them.
    drawer_ = new NotepadDrawer(this);

    connect(closeButton, &QToolButton::clicked, this,
            [this] { launch([this] { return saveAndClose(); }); });
    connect(listButton_, &QToolButton::clicked, drawer_, &NotepadDrawer::open);
    connect(addButton, &QToolButton::clicked, this,
            [this] { launch([this] { return newNote(); }); });
    connect(saveButton_, &QToolButton::clicked, this,
            [this] { launch([this] { return flush(); }); });
    // The text is stored before the refresh starts, as refresh() reads search_ when it queries.
    // Quick typing starts several refreshes, of which the last one counts.
    connect(list_, &NotepadList::searchChanged, this, [this](const QString& text) {
        search_ = text;
        launch([this] { return refresh(); });
    });
    connect(list_, &NotepadList::trashToggled, this,
            [this](bool trash) { launch([this, trash] { return setTrashMode(trash); }); });
    connect(list_, &NotepadList::noteTapped, this,
            [this](const Note& note) { launch([this, note] { return tapNote(note); }); });
    connect(editor_, &NotepadEditor::edited, this, &NotepadPage::changed);
    connect(editor_, &NotepadEditor::pinClicked, this,
            [this] { launch([this] { return togglePin(); }); });
    connect(editor_, &NotepadEditor::historyClicked, this,
            [this] { launch([this] { return showHistory(); }); });
    connect(editor_, &NotepadEditor::copyClicked, this, &NotepadPage::copyBody);
    connect(editor_, &NotepadEditor::trashClicked, this,
            [this] { launch([this] { return deleteCurrent(); }); });

    auto* newShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    // Limits the shortcut to the time when the page or one of its children has the focus.
    newShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(newShortcut, &QShortcut::activated, this,
            [this] { launch([this] { return newNote(); }); });
    auto* saveShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    saveShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveShortcut, &QShortcut::activated, this,
            [this] { launch([this] { return flush(); }); });

    setSaving(false);
    // resizeEvent() rearranges only when wide_ flips, so the arrangement for its initial value has
    // to be made here.
    applyLayout();
    redraw();
    launch([this] { return refresh(); });
}

// Nothing is saved here; saveAndClose() flushes the draft before it lets the page go.
NotepadPage::~NotepadPage() {
    autosave_->stop();
    spinner_->stop();
}

void NotepadPage::launch(std::function<QCoro::Task<>()> action) {
    // Failures of page actions are already in the error line.
    runDetached(std::move(action), [](std::exception_ptr) {});
}

QCoro::Task<> NotepadPage::refresh() {
    QPointer<NotepadPage> self(this);
    // A slower, older query must not overwrite a newer result. If searches for "a" and "ab" run as
    // generations 1 and 2, the answer to 1 finds the counter at 2 and is dropped, without
    // notesShown.
    const quint64 generation = ++refreshGeneration_;
    QList<Note> listed = co_await repository_.listNotes(search_, trash_);
    if (!self || generation != refreshGeneration_) {
        co_return;
    }
    notes_ = std::move(listed);
    list_->setNotes(notes_, draft_.id);
    Q_EMIT notesShown();
}

// Copies the three texts only. The id and the pin flag live in draft_ alone and have no field to
// be read from.
void NotepadPage::takeInputs() {
    draft_.title = editor_->title();
    draft_.body = editor_->body();
    draft_.tags = editor_->tags();
}

void NotepadPage::changed() {
    takeInputs();
    autosave_->start();
    redraw();
}

void NotepadPage::redraw() {
    editor_->updateCounts();
    editor_->setPinned(draft_.pinned);
    editor_->setHasId(draft_.id.has_value());
}

void NotepadPage::setError(std::optional<QString> text) {
    error_ = std::move(text);
    editor_->setError(error_);
}

// Sets the page's button and the editor together. Each call with true needs a later one with
// false, or the spinner keeps running; saveStep() sees to that on success and on failure.
void NotepadPage::setSaving(bool saving) {
    saving_ = saving;
    editor_->setSaving(saving);
    if (saving) {
        saveButton_->setToolTip(QStringLiteral("正在保存"));
        saveButton_->setIcon(noteIcon(NoteIcon::Sync, glass::kSeed, 20, spinnerTurn_));
        spinner_->start();
    } else {
        spinner_->stop();
        saveButton_->setToolTip(QStringLiteral("保存"));
        saveButton_->setIcon(noteIcon(NoteIcon::Check, glass::kText));
    }
}

QCoro::Task<> NotepadPage::flush() {
    // This save covers the edits the timer was waiting for.
    autosave_->stop();
    takeInputs();
    QPointer<NotepadPage> self(this);
    // The coroutine holds its own reference, so the lock outlives a page destroyed during the
    // wait. It is declared before the guard and therefore released after it.
    const std::shared_ptr<AsyncLock> chain = saveChain_;
    // Without turns, two saves of a new note could both start with no id and create two notes. The
    // second now waits until the first has put the id into draft_, and then saves whatever the
    // draft holds by that time.
    const AsyncLock::Guard turn = co_await chain->acquire();
    if (!self) {
        co_return;
    }
    // Kept until saveFinished has been emitted, so listeners hear of failed saves as well. The
    // rethrow then tells callers such as select() not to leave the note.
    std::exception_ptr failure;
    try {
        co_await saveStep();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        Q_EMIT saveFinished();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Call it with the turn of saveChain_ held, as flush() does. It shows a failure in the error line
// and throws it on.
QCoro::Task<> NotepadPage::saveStep() {
    // The same test as in saveNote(), made early so that an untouched new note neither starts the
    // spinner nor clears an error.
    if (!draft_.id && notes::trimmed(draft_.title).isEmpty() &&
        notes::trimmed(draft_.body).isEmpty()) {
        co_return;
    }
    QPointer<NotepadPage> self(this);
    setSaving(true);
    setError(std::nullopt);
    try {
        const std::optional<Note> saved = co_await repository_.saveNote(
            draft_.title, draft_.body, draft_.tags, draft_.pinned, draft_.id);
        if (!self) {
            co_return;
        }
        // Only the id is taken over. Copying the saved texts back would overwrite what was typed
        // while the save ran.
        if (saved) {
            draft_.id = saved->id;
        }
        redraw();
        co_await refresh();
        if (self) {
            setSaving(false);
        }
    } catch (...) {
        if (self) {
            setError(userMessage(std::current_exception(), kSaveFailed));
            setSaving(false);
        }
        throw;
    }
}

QCoro::Task<> NotepadPage::saveAndClose() {
    // A second click or Escape during the save or the close is ignored.
    if (closing_) {
        co_return;
    }
    closing_ = true;
    QPointer<NotepadPage> self(this);
    try {
        co_await flush();
    } catch (...) {
        // A failed save keeps the page open with the error and the text in place, and closing can
        // be tried again.
        if (self) {
            closing_ = false;
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // Closing may destroy the page and closeAction_ with it, so the function being run is a local
    // copy.
    const std::function<QCoro::Task<>()> close = closeAction_;
    std::exception_ptr failure;
    try {
        if (close) {
            co_await close();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Normally the page is gone now; when the window stayed, the next close may try again.
    if (self) {
        closing_ = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Replaces the draft and the fields without asking; select() and showHistory() flush before they
// get here.
void NotepadPage::showNote(const Note& note) {
    draft_ = NoteDraft{note.id, note.title, note.body, note.tags, note.pinned};
    editor_->setTexts(note.title, note.body, note.tags);
    setError(std::nullopt);
    redraw();
    list_->setCurrent(draft_.id);
    editor_->focusBody();
}

// Afterwards the draft has no id, so the next save creates a new note. The error line is left to
// the callers.
void NotepadPage::clearEditor() {
    draft_ = NoteDraft{};
    editor_->setTexts({}, {}, {});
    redraw();
    list_->setCurrent(std::nullopt);
}

// The note is taken by value: a coroutine keeps such a parameter in its own frame, so it is still
// there after the wait for the save.
QCoro::Task<> NotepadPage::select(Note note) {
    QPointer<NotepadPage> self(this);
    try {
        co_await flush();
    } catch (...) {
        co_return;
    }
    if (self) {
        showNote(note);
    }
}

QCoro::Task<> NotepadPage::newNote() {
    QPointer<NotepadPage> self(this);
    try {
        co_await flush();
    } catch (...) {
        co_return;
    }
    if (!self) {
        co_return;
    }
    clearEditor();
    setError(std::nullopt);
    // Leaves the trash view, since a new note would not be listed there.
    trash_ = false;
    list_->setTrash(false);
    editor_->focusBody();
    co_await refresh();
}

QCoro::Task<> NotepadPage::togglePin() {
    // Flipped before the save because saveStep() reads the flag from draft_. On a blank new note
    // nothing is saved yet, and the flag goes along with the first real save.
    draft_.pinned = !draft_.pinned;
    redraw();
    try {
        co_await flush();
    } catch (...) {
        // Shown in the error line; the flipped flag stays for the next save.
    }
}

// Changes only what the list shows; the editor keeps its note.
QCoro::Task<> NotepadPage::setTrashMode(bool trash) {
    trash_ = trash;
    list_->setTrash(trash);
    co_await refresh();
}

QCoro::Task<> NotepadPage::deleteCurrent() {
    if (!draft_.id) {
        co_await newNote();
        co_return;
    }
    QPointer<NotepadPage> self(this);
    const bool confirmed =
        co_await askConfirmation(this, QStringLiteral("移到回收站？"),
                                 QStringLiteral("笔记可以从回收站恢复，历史版本也会保留。"),
                                 QStringLiteral("取消"), QStringLiteral("移到回收站"));
    // The page may be gone or the draft replaced by one without an id while the question was open,
    // so both are checked again.
    if (!self || !confirmed || !draft_.id) {
        co_return;
    }
    // A pending autosave would otherwise fire after the deletion, and saveNote() refuses a trashed
    // id with an error.
    autosave_->stop();
    // Copied before the wait for the turn, so that the note deleted is the one in the draft now,
    // even if the draft changes meanwhile.
    const QString id = *draft_.id;
    const std::shared_ptr<AsyncLock> chain = saveChain_;
    try {
        // Waits for a save already under way. The guard ends with the try block, so the refresh
        // below no longer holds up other saves.
        const AsyncLock::Guard turn = co_await chain->acquire();
        if (!self) {
            co_return;
        }
        co_await repository_.deleteNote(id);
    } catch (...) {
        if (self) {
            setError(userMessage(std::current_exception(), kActionFailed));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    clearEditor();
    setError(std::nullopt);
    co_await refresh();
}

QCoro::Task<> NotepadPage::showHistory() {
    if (!draft_.id) {
        co_return;
    }
    QPointer<NotepadPage> self(this);
    try {
        // Puts the present text into the history first, which is what the confirmation further
        // down promises. If that fails, no version can be chosen.
        co_await flush();
    } catch (...) {
        co_return;
    }
    if (!self || !draft_.id) {
        co_return;
    }
    const QString id = *draft_.id;
    try {
        const QList<NoteRevision> history = co_await repository_.noteHistory(id);
        if (!self) {
            co_return;
        }
        const std::optional<NoteRevision> chosen =
            co_await NoteHistoryDialog::choose(this, history);
        if (!self || !chosen) {
            co_return;
        }
        const bool confirmed =
            co_await askConfirmation(this, QStringLiteral("恢复此版本？"),
                                     QStringLiteral("当前内容会先保留在历史中，恢复后仍可找回。"),
                                     QStringLiteral("取消"), QStringLiteral("恢复"));
        if (!self || !confirmed) {
            co_return;
        }
        // From here the draft is about to be replaced, so a waiting autosave must not write the
        // old text over the restored one.
        autosave_->stop();
        const std::shared_ptr<AsyncLock> chain = saveChain_;
        const AsyncLock::Guard turn = co_await chain->acquire();
        if (!self) {
            co_return;
        }
        const Note restored = co_await repository_.restoreNoteRevision(id, chosen->revision);
        if (!self) {
            co_return;
        }
        // The draft now equals the stored note, so a save without further edits finds nothing to
        // write.
        showNote(restored);
    } catch (...) {
        if (self) {
            setError(userMessage(std::current_exception(), kActionFailed));
        }
        co_return;
    }
    if (self) {
        co_await refresh();
    }
}

// In the normal list a tap opens the note. In the trash it first restores the note and returns to
// the normal list, then opens it; if saving the current draft fails at that last step, the note
// stays restored but is not opened.
QCoro::Task<> NotepadPage::tapNote(Note note) {
    QPointer<NotepadPage> self(this);
    if (!wide_) {
        drawer_->close();
    }
    if (!trash_) {
        co_await select(std::move(note));
        co_return;
    }
    std::optional<Note> loaded;
    try {
        co_await repository_.restoreNote(note.id);
        if (!self) {
            co_return;
        }
        trash_ = false;
        list_->setTrash(false);
        co_await refresh();
        if (!self) {
            co_return;
        }
        // Loaded anew because the tapped copy dates from before the restore. With none found, the
        // editor stays as it is.
        loaded = co_await repository_.loadNote(note.id);
    } catch (...) {
        if (self) {
            setError(userMessage(std::current_exception(), kActionFailed));
        }
        co_return;
    }
    if (self && loaded) {
        co_await select(*loaded);
    }
}

// Reads the editor directly, so edits not yet saved are included. An empty body leaves the
// clipboard's content alone.
void NotepadPage::copyBody() {
    const QString body = editor_->body();
    if (!body.isEmpty() && clipboard_ != nullptr) {
        clipboard_->writeText(body);
    }
}

void NotepadPage::keyPressEvent(QKeyEvent* event) {
    // Escape closes an open drawer first, and the next press saves and closes the page. With a
    // modifier held it goes to the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (drawer_->isOpen()) {
            drawer_->close();
        } else {
            launch([this] { return saveAndClose(); });
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotepadPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideLayoutWidth;
    // Acts only when the width crosses the limit, so ordinary resizing does not move the list
    // between its parents.
    if (wide != wide_) {
        wide_ = wide;
        applyLayout();
    }
}

// There is a single list widget, moved between the side panel and the drawer, so its connections
// hold in both arrangements. The drawer is closed before its content is taken out.
void NotepadPage::applyLayout() {
    if (wide_) {
        drawer_->close();
        if (QWidget* content = drawer_->takeContent()) {
            listSlot_->layout()->addWidget(content);
        }
        listPanel_->show();
        listButton_->hide();
    } else {
        // removeWidget() takes the list out of the layout but does not change its parent; handing
        // it to the drawer is a separate step.
        listSlot_->layout()->removeWidget(list_);
        drawer_->setContent(list_);
        listPanel_->hide();
        listButton_->show();
    }
}

void NotepadPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing sets the focus; when the page is shown again, it is not moved.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        // After the first frame, so the window manager has made the window active.
        QTimer::singleShot(0, this, [this] { editor_->focusBody(); });
    }
}

}  // namespace quilp
