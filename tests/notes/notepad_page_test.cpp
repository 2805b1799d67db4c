// The note window's page on a real database: autosave, the save chain, the error line, trash,
// history and the narrow layout, driven through its widgets.
#include "notes/notepad_page.h"

#include "notes/notepad_page_editor.h"
#include "notes/notepad_page_history.h"
#include "notes/notepad_page_list.h"

#include "common/errors.h"
#include "store/store.h"
#include "support/fake_clipboard.h"
#include "support/future.h"
#include "support/temp_folder.h"
#include "ui/glass_switch.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::run;
using test::wait;

// Polls the condition about every 10 ms. Waiting through QTest::qWait keeps the event loop
// running, so timers, database replies and coroutines of the page go on meanwhile; a plain sleep
// would stop them. With the default of 5000 the condition is tried up to 500 times and once more
// at the end, whose answer is returned. It can therefore run many times and must bear being
// repeated.
template <typename Condition>
bool eventually(Condition condition, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (condition()) {
            return true;
        }
        QTest::qWait(10);
    }
    return condition();
}

// The page opens its message boxes itself and hands out no pointer, so they are found among the
// application's windows. A box that was answered can exist for a while before it is deleted, hence
// the check for visibility. Returns null when none is open, which the tests use both to wait for a
// question and to prove that none was asked.
QMessageBox* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

NoteHistoryDialog* openHistory() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<NoteHistoryDialog*>(widget);
            dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Compares the button's exact text. FAIL() records the failure and returns from this helper alone,
// so the calling test goes on after it; the macro also requires the function to return void.
void clickButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << text.toStdString();
}

// Runs the page against a real database in a temporary folder, with a fake clipboard and a window
// around it. The order of the members matters: they are destroyed in reverse, so the window and
// the page in it go before the clipboard the page points to, and before the repository, the store
// and the folder. The repository is a second way to the same store, which lets a test read what
// was stored without asking the page.
class NotepadPageTest : public ::testing::Test {
protected:
    NotepadPageTest()
        : store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")))))
        , repository_(store_) {
        window_.resize(820, 620);
        // The close callback merely counts. The window stays open, so a test can go on with the
        // page after a close and tell a refused close (0) from one that went through (1).
        page_ = new NotepadPage(
            store_,
            [this]() -> QCoro::Task<> {
                ++closes_;
                co_return;
            },
            &clipboard_, &window_);
        window_.setLayout(new QVBoxLayout);
        window_.layout()->addWidget(page_);
        window_.show();
        window_.activateWindow();
        // The keyboard tests need an active window for focus. EXPECT is used because the ASSERT
        // macros return from the function, which a constructor does not allow. The refresh after
        // it completes the first listing before a test begins.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
        run(page_->refresh());
    }
    // A test that stops at a failed ASSERT can leave a dialog open. It would then be found by
    // openDialog() or openHistory() in the next test, so both are removed here; deleting null does
    // nothing.
    ~NotepadPageTest() override {
        delete openDialog();
        delete openHistory();
    }

    NotepadEditor* editor() const { return page_->findChild<NotepadEditor*>(); }
    NotepadList* list() const { return page_->findChild<NotepadList*>(); }
    QList<Note> stored(bool trash = false) { return wait(repository_.listNotes({}, trash)); }
    QList<NoteRevision> history(const QString& id) { return wait(repository_.noteHistory(id)); }

    // Types into the body the way a user does, key by key.
    void typeBody(const QString& text) {
        editor()->bodyInput()->setFocus();
        QTest::keyClicks(editor()->bodyInput(), text);
    }

    // Stores a note behind the page's back, so a test calls refresh() or starts a search before it
    // expects the note in the list. The optional result is dereferenced, so callers pass a title
    // or a body that is not blank.
    Note saveNote(const QString& title, const QString& body) {
        return *wait(repository_.saveNote(title, body, {}, false));
    }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    NoteRepository repository_;
    test::FakeClipboard clipboard_;
    QWidget window_;
    NotepadPage* page_ = nullptr;
    int closes_ = 0;
};

// Ten key presses within the delay have to end in a single save. One note alone would not prove
// that, as ten saves of the same note would also leave one; the history with exactly one revision
// does.
TEST_F(NotepadPageTest, QuickKeystrokesAreStoredOnceAfterTheAutosaveDelay) {
    typeBody(QStringLiteral("0123456789"));
    EXPECT_TRUE(stored().isEmpty()) << "nothing is stored before the delay";
    EXPECT_FALSE(editor()->historyButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return page_->draft().id.has_value(); }));
    const QList<Note> notes = stored();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].body, QStringLiteral("0123456789"));
    EXPECT_EQ(history(notes[0].id).size(), 1);
    EXPECT_TRUE(editor()->historyButton()->isEnabled());
    // The list is refreshed after the draft has received its id, so it is waited for separately.
    ASSERT_TRUE(eventually([&] { return list()->view()->count() == 1; }));
    EXPECT_EQ(list()->view()->currentRow(), 0) << "the note in the editor is highlighted";
}

// Blank means more than empty: spaces, line breaks, tabs and U+3000, the ideographic space of CJK
// text, count as blank too. Tags alone do not make a note. As the fields are filled by code and
// not by keys, changed() is called explicitly before the flush.
TEST_F(NotepadPageTest, BlankTitleAndBodyStoreNothingWhateverTheTags) {
    struct Case {
        const char* title;
        const char* body;
        const char* tags;
    };
    for (const Case& c :
         {Case{"", "", "a, b"}, Case{"   ", "\n\t ", ""}, Case{"\u3000", "", "x"}}) {
        editor()->titleInput()->setText(QString::fromUtf8(c.title));
        editor()->bodyInput()->setPlainText(QString::fromUtf8(c.body));
        editor()->tagsInput()->setText(QString::fromUtf8(c.tags));
        page_->changed();
        run(page_->flush());
        EXPECT_TRUE(stored().isEmpty()) << c.title << "|" << c.body << "|" << c.tags;
        EXPECT_FALSE(page_->draft().id.has_value());
    }
}

// Both shortcuts are sent before the test waits, so the second save is asked for while the first
// may still be running. Two saveFinished signals show that neither request was dropped; revision 1
// and a history of one entry show that the second save, with the same text, wrote nothing new.
TEST_F(NotepadPageTest, SaveTwiceQuicklyRunsInTurnAndWritesNoSecondRevision) {
    typeBody(QStringLiteral("hello"));
    int finished = 0;
    QObject::connect(page_, &NotepadPage::saveFinished, [&] { ++finished; });
    QTest::keyClick(editor()->bodyInput(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(editor()->bodyInput(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return finished == 2; }));
    const QList<Note> notes = stored();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].revision, 1);
    EXPECT_EQ(history(notes[0].id).size(), 1);
}

TEST_F(NotepadPageTest, OversizedBodyShowsTheLimitKeepsTheStoredNoteAndStaysOpen) {
    typeBody(QStringLiteral("short"));
    run(page_->flush());
    ASSERT_TRUE(page_->draft().id);
    // Just over 1 MiB in lines, as pasted text comes.
    editor()->bodyInput()->setPlainText(
        QString(QString(99, QLatin1Char('x')) + QLatin1Char('\n')).repeated(1024 * 1024 / 100 + 1));
    page_->changed();
    // The refused save does not throw out of saveAndClose(); it ends up in the error line.
    // closing() has to be false again and the status line back at its idle text, or the user could
    // not go on correcting the note.
    run(page_->saveAndClose());
    EXPECT_EQ(closes_, 0);
    EXPECT_FALSE(page_->closing());
    EXPECT_EQ(page_->errorText(), QStringLiteral("单篇笔记暂限 1 MB"));
    EXPECT_TRUE(editor()->errorLabel()->isVisible());
    EXPECT_EQ(editor()->errorLabel()->text(), QStringLiteral("单篇笔记暂限 1 MB"));
    EXPECT_FALSE(page_->saving());
    EXPECT_EQ(editor()->statusLabel()->text(),
              QStringLiteral("内容自动保存在本机；失焦时立即保存"));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].body, QStringLiteral("short"));

    // Esc on the page is the same save-and-close: refused again, once the save was tried.
    QSignalSpy saves(page_, &NotepadPage::saveFinished);
    QTest::keyClick(page_, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return saves.count() == 1; }));
    EXPECT_EQ(closes_, 0);

    // Shortening the body lets it save and close.
    editor()->bodyInput()->setPlainText(QStringLiteral("short again"));
    page_->changed();
    run(page_->saveAndClose());
    EXPECT_EQ(closes_, 1);
    EXPECT_FALSE(page_->errorText());
    EXPECT_EQ(stored()[0].body, QStringLiteral("short again"));
}

TEST_F(NotepadPageTest, EscapeSavesTheDraftThenCloses) {
    typeBody(QStringLiteral("before closing"));
    QTest::keyClick(page_, Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return closes_ == 1; }));
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored()[0].body, QStringLiteral("before closing"));
}

// QString counts UTF-16 units, and characters beyond U+FFFF take two of them. The emoji with two
// Chinese characters has size 4 but must show 3, and the two clef signs have size 4 but must show
// 2. A line break counts as one. The copy button follows the same text: enabled unless the body is
// empty.
TEST_F(NotepadPageTest, CharacterCountCountsCodePoints) {
    struct Case {
        QString body;
        QString count;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("0 字")},
        {QStringLiteral("😀中文"), QStringLiteral("3 字")},
        {QStringLiteral("a\nb"), QStringLiteral("3 字")},
        {QStringLiteral("𝄞𝄞"), QStringLiteral("2 字")},
    };
    for (const Case& c : cases) {
        editor()->bodyInput()->setPlainText(c.body);
        EXPECT_EQ(editor()->countLabel()->text(), c.count) << c.body.toStdString();
        EXPECT_EQ(editor()->copyButton()->isEnabled(), !c.body.isEmpty());
    }
}

TEST_F(NotepadPageTest, CopyPutsTheBodyOnTheClipboard) {
    typeBody(QStringLiteral("copy me"));
    editor()->copyButton()->click();
    ASSERT_EQ(clipboard_.writtenTexts.size(), 1);
    EXPECT_EQ(clipboard_.writtenTexts[0], QStringLiteral("copy me"));
}

// A draft without an id has nothing stored that could be lost, so no question is asked. The text
// is saved as an ordinary note and found in the normal list, not in the trash, and the editor is
// left blank without an id.
TEST_F(NotepadPageTest, TrashOnAnUnsavedDraftAsksNothingSavesItAndEmptiesTheEditor) {
    typeBody(QStringLiteral("unsaved"));
    run(page_->deleteCurrent());
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(editor()->body().isEmpty());
    EXPECT_FALSE(page_->draft().id);
    ASSERT_EQ(stored().size(), 1) << "a draft with text is saved first, like a new note";
    EXPECT_EQ(stored()[0].body, QStringLiteral("unsaved"));
}

TEST_F(NotepadPageTest, TrashAfterConfirmationThenATapInTheTrashRestoresAndOpensIt) {
    typeBody(QStringLiteral("to the trash"));
    run(page_->flush());
    const QString id = *page_->draft().id;

    // Cancelling keeps the note, once the action has taken the answer.
    QCoro::Task<> cancelled = page_->deleteCurrent();
    ASSERT_TRUE(eventually([&] { return openDialog() != nullptr; }));
    EXPECT_EQ(openDialog()->windowTitle(), QStringLiteral("移到回收站？"));
    EXPECT_EQ(openDialog()->informativeText(),
              QStringLiteral("笔记可以从回收站恢复，历史版本也会保留。"));
    clickButton(openDialog(), QStringLiteral("取消"));
    run(std::move(cancelled));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(page_->draft().id, id);

    // Edits since the last save are not saved when the note goes to the trash.
    editor()->bodyInput()->setPlainText(QStringLiteral("typed after the save"));
    editor()->trashButton()->click();
    ASSERT_TRUE(eventually([&] { return openDialog() != nullptr; }));
    clickButton(openDialog(), QStringLiteral("移到回收站"));
    ASSERT_TRUE(eventually([&] { return stored().isEmpty(); }));
    // The note leaves the store before the editor is emptied, so the two are awaited one after the
    // other.
    ASSERT_TRUE(eventually([&] { return !page_->draft().id; }));
    EXPECT_TRUE(editor()->body().isEmpty());
    ASSERT_EQ(stored(true).size(), 1);
    EXPECT_EQ(stored(true)[0].body, QStringLiteral("to the trash"));

    list()->trashSwitch()->click();
    ASSERT_TRUE(eventually([&] { return page_->trashMode() && page_->notes().size() == 1; }));
    ASSERT_EQ(list()->view()->count(), 1);
    // An item view receives its mouse events on the viewport, and visualItemRect() is given in the
    // viewport's coordinates. A click sent to the list widget itself would not reach the row.
    QTest::mouseClick(list()->view()->viewport(), Qt::LeftButton, {},
                      list()->view()->visualItemRect(list()->view()->item(0)).center());
    // One tap in the trash does three things: it restores the note, switches the page back to the
    // normal list and opens the note in the editor under its old id.
    ASSERT_TRUE(eventually([&] { return page_->draft().id == id; }));
    EXPECT_FALSE(page_->trashMode());
    EXPECT_FALSE(list()->trashSwitch()->isChecked());
    EXPECT_EQ(editor()->body(), QStringLiteral("to the trash"));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_TRUE(stored(true).isEmpty());
}

// Entries run from newest to oldest: row 0 is version 2, row 1 the first text. Choosing row 1 asks
// for confirmation and then stores the old text as a new revision, so the history grows from 2 to
// 3 and "second" can still be brought back.
TEST_F(NotepadPageTest, HistoryRestoresAChosenRevisionAfterConfirmation) {
    typeBody(QStringLiteral("first"));
    run(page_->flush());
    editor()->bodyInput()->setPlainText(QStringLiteral("second"));
    page_->changed();
    run(page_->flush());
    const QString id = *page_->draft().id;
    ASSERT_EQ(history(id).size(), 2);

    editor()->historyButton()->click();
    ASSERT_TRUE(eventually([&] { return openHistory() != nullptr; }));
    NoteHistoryDialog* dialog = openHistory();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("历史版本"));
    EXPECT_EQ(dialog->size(), QSize(560, 400));
    ASSERT_EQ(dialog->entries()->count(), 2);
    EXPECT_TRUE(dialog->entries()
                    ->item(0)
                    ->data(Qt::UserRole + 1)
                    .toString()
                    .startsWith(QStringLiteral("版本 2 · ")));
    EXPECT_EQ(dialog->entries()->item(1)->text(), QStringLiteral("无标题\nfirst"));
    QListWidget* entries = dialog->entries();
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                      entries->visualItemRect(entries->item(1)).center());
    ASSERT_TRUE(eventually([&] { return openDialog() != nullptr; }));
    EXPECT_EQ(openDialog()->windowTitle(), QStringLiteral("恢复此版本？"));
    clickButton(openDialog(), QStringLiteral("恢复"));
    ASSERT_TRUE(eventually([&] { return editor()->body() == QStringLiteral("first"); }));
    EXPECT_EQ(stored()[0].body, QStringLiteral("first"));
    EXPECT_EQ(history(id).size(), 3) << "the replaced content stays in the history";
}

TEST_F(NotepadPageTest, HistoryWithoutRevisionsSaysSo) {
    NoteHistoryDialog dialog({});
    const auto* empty = dialog.findChild<QLabel*>(QStringLiteral("noteHistoryEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("还没有历史版本"));
}

TEST_F(NotepadPageTest, PinnedNotesListFirstAndThePinButtonSaysWhatItDoes) {
    const Note older = saveNote(QStringLiteral("older"), QStringLiteral("a"));
    saveNote(QStringLiteral("newer"), QStringLiteral("b"));
    run(page_->refresh());
    ASSERT_EQ(page_->notes().size(), 2);
    EXPECT_EQ(page_->notes()[0].title, QStringLiteral("newer"));

    run(page_->select(older));
    EXPECT_EQ(editor()->pinButton()->toolTip(), QStringLiteral("置顶笔记"));
    editor()->pinButton()->click();
    // The size is tested first because the list may be replaced during the wait, and index 0 of an
    // empty list must not be read.
    ASSERT_TRUE(eventually([&] {
        return page_->notes().size() == 2 && page_->notes()[0].title == QStringLiteral("older");
    }));
    EXPECT_TRUE(page_->notes()[0].pinned);
    EXPECT_EQ(editor()->pinButton()->toolTip(), QStringLiteral("取消置顶"));
}

// The search ignores case and looks into the body: "BREAD" finds "milk\nbread". In the list entry
// the line break becomes a space, as the body has to fit on one line there, and two spaces set it
// off from what stands before it.
TEST_F(NotepadPageTest, SearchNarrowsTheListAndEntriesShowTimeAndOneLineOfBody) {
    saveNote(QStringLiteral("groceries"), QStringLiteral("milk\nbread"));
    saveNote(QStringLiteral("work"), QStringLiteral("report"));
    list()->searchInput()->setText(QStringLiteral("BREAD"));
    ASSERT_TRUE(eventually([&] { return page_->notes().size() == 1; }));
    EXPECT_EQ(page_->notes()[0].title, QStringLiteral("groceries"));
    EXPECT_TRUE(NotepadList::subtitle(page_->notes()[0]).endsWith(QStringLiteral("  milk bread")));
}

TEST_F(NotepadPageTest, SwitchingNotesSavesTheCurrentOneFirst) {
    const Note other = saveNote(QStringLiteral("other"), QStringLiteral("other body"));
    typeBody(QStringLiteral("mine"));
    run(page_->select(other));
    EXPECT_EQ(editor()->body(), QStringLiteral("other body"));
    EXPECT_EQ(stored().size(), 2) << "the typed note was saved before switching";
}

// The note is deleted through the repository, so the page still believes that it exists. flush()
// both throws and sets the error text, while select() swallows the failure and stays where it is;
// moving on would lose the unsaved edit.
TEST_F(NotepadPageTest, ASaveOfANoteDeletedElsewhereShowsTheMessageAndStays) {
    const Note note = saveNote(QStringLiteral("t"), QStringLiteral("b"));
    run(page_->select(note));
    wait(repository_.deleteNote(note.id));
    editor()->bodyInput()->setPlainText(QStringLiteral("edited"));
    page_->changed();
    EXPECT_THROW(run(page_->flush()), MessageError);
    EXPECT_EQ(page_->errorText(), QStringLiteral("笔记已删除，请新建后再保存"));
    const Note other = saveNote(QStringLiteral("o"), QStringLiteral("o"));
    run(page_->select(other));
    EXPECT_EQ(page_->draft().id, note.id) << "a failed save keeps the editor on its note";
}

TEST_F(NotepadPageTest, NewNoteSavesTheDraftAndLeavesTheTrashView) {
    typeBody(QStringLiteral("kept"));
    // The shortcut follows at once, so the page may still be loading the trash list when the new
    // note is asked for. The end state must be the same: typed text stored, normal list shown,
    // editor blank.
    list()->trashSwitch()->click();
    QTest::keyClick(editor()->bodyInput(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return !page_->trashMode() && stored().size() == 1; }));
    EXPECT_TRUE(editor()->body().isEmpty());
    EXPECT_FALSE(page_->draft().id);
}

TEST_F(NotepadPageTest, NarrowLayoutMovesTheListIntoADrawer) {
    auto* listButton = page_->findChild<QToolButton*>(QStringLiteral("noteListButton"));
    ASSERT_NE(listButton, nullptr);
    EXPECT_TRUE(page_->wideLayout());
    EXPECT_FALSE(listButton->isVisible());
    EXPECT_TRUE(list()->isVisible());

    window_.resize(560, 620);
    ASSERT_TRUE(eventually([&] { return !page_->wideLayout(); }));
    EXPECT_TRUE(listButton->isVisible());
    EXPECT_EQ(listButton->toolTip(), QStringLiteral("笔记列表"));
    EXPECT_FALSE(list()->isVisible());
    // Opening the drawer takes effect within the click, so no waiting is needed here, unlike the
    // change of layout, which follows the window's resize event.
    listButton->click();
    EXPECT_TRUE(list()->isVisible());

    const Note note = saveNote(QStringLiteral("in drawer"), QStringLiteral("x"));
    run(page_->refresh());
    QTest::mouseClick(list()->view()->viewport(), Qt::LeftButton, {},
                      list()->view()->visualItemRect(list()->view()->item(0)).center());
    ASSERT_TRUE(eventually([&] { return page_->draft().id == note.id; }));
    EXPECT_FALSE(list()->isVisible()) << "the drawer closes after a tap";

    // Going back to the wide layout must show the list again although the drawer was closed by the
    // tap before.
    window_.resize(820, 620);
    ASSERT_TRUE(eventually([&] { return page_->wideLayout(); }));
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(listButton->isVisible());
}

TEST_F(NotepadPageTest, TextsOfTheScreen) {
    // Looks the buttons up by object name, so renaming one in the page needs the same change here
    // and in the other tests that use the name.
    const auto tip = [&](const char* name) {
        return page_->findChild<QToolButton*>(QString::fromLatin1(name))->toolTip();
    };
    EXPECT_EQ(tip("noteClose"), QStringLiteral("保存并收起"));
    EXPECT_EQ(tip("noteNew"), QStringLiteral("新建笔记"));
    EXPECT_EQ(tip("noteSave"), QStringLiteral("保存"));
    EXPECT_EQ(tip("noteHistory"), QStringLiteral("历史版本"));
    EXPECT_EQ(tip("noteCopy"), QStringLiteral("复制内容"));
    EXPECT_EQ(tip("noteTrash"), QStringLiteral("移到回收站"));
    EXPECT_EQ(editor()->titleInput()->placeholderText(), QStringLiteral("标题（可留空）"));
    EXPECT_EQ(editor()->bodyInput()->placeholderText(), QStringLiteral("随时记下想法…"));
    EXPECT_EQ(editor()->tagsInput()->placeholderText(), QStringLiteral("标签，用逗号分隔"));
    EXPECT_EQ(list()->searchInput()->placeholderText(), QStringLiteral("搜索标题、内容或标签"));
    EXPECT_EQ(list()->trashSwitch()->text(), QStringLiteral("回收站"));
    // The theme's switch, as every other on/off choice, not a plain check box.
    EXPECT_NE(qobject_cast<GlassSwitch*>(list()->trashSwitch()), nullptr);
}

// A disabled button must not look like an enabled one: history and copy on an empty draft, and
// the pin in both of its states.
TEST_F(NotepadPageTest, DisabledButtonsLookFaded) {
    // How much is drawn: the sum of the pixels' opacity.
    const auto ink = [](const QPixmap& pixmap) {
        // The conversion gives a known format with a separate alpha value for each pixel. A fully
        // opaque 20 x 20 picture would add up to 400 * 255 = 102000.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                sum += qAlpha(image.pixel(x, y));
            }
        }
        return sum;
    };
    for (const char* name : {"noteHistory", "noteCopy", "notePin"}) {
        SCOPED_TRACE(name);
        const QIcon icon = page_->findChild<QToolButton*>(QString::fromLatin1(name))->icon();
        // Disabled has to come out below half of the normal ink, a difference that can be seen,
        // not a rounding effect. An icon that draws nothing fails as well, since 0 is not less
        // than 0.
        EXPECT_LT(ink(icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled)),
                  ink(icon.pixmap(QSize(20, 20), 1.0, QIcon::Normal)) / 2);
    }
    EXPECT_FALSE(page_->findChild<QToolButton*>(QStringLiteral("noteHistory"))->isEnabled());
    EXPECT_FALSE(page_->findChild<QToolButton*>(QStringLiteral("noteCopy"))->isEnabled());
}

}  // namespace
}  // namespace quilp
