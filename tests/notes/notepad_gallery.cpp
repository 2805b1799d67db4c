// Renders the note window's page (wide, narrow with its drawer open) and the history dialog with
// sample notes into PNG files, to look at them as a user sees them:
//   notepad_gallery <output folder>
#include "notes/notepad_page.h"
#include "notes/notepad_page_history.h"
#include "notes/notepad_page_list.h"
#include "store/notepad.h"

#include "store/store.h"
#include "ui/glass_theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace quilp;

namespace {

// Grabbing paints the widget with its children into a pixmap, so this works on the offscreen
// platform too. The path goes to stdout, one line for each picture.
void save(QWidget& widget, const QString& path) {
    widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor loads the platform plugin. A value set by
    // the caller wins, so the windows can still be watched on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Checked after QApplication is built, because its constructor takes Qt's own options out of
    // argc and argv; what is left at argv[1] is the folder.
    if (argc < 2) {
        std::fprintf(stderr, "usage: notepad_gallery <output folder>\n");
        return 2;
    }
    GlassTheme::light().apply(application);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QTemporaryDir data;
    std::shared_ptr<ClipStore> store =
        ClipStore::open(data.filePath(QStringLiteral("marrowby.sqlite"))).result();
    NoteRepository notes(store);
    notes
        .saveNote(QStringLiteral("周会要点"),
                  QStringLiteral("1. 发布节奏改为双周\n2. 剪贴板图片预览再快一点"),
                  QStringLiteral("工作, 会议"), true)
        .waitForFinished();
    notes.saveNote(QString(), QStringLiteral("买牛奶、面包和咖啡豆\n顺路取快递"), {}, false)
        .waitForFinished();
    // The result is kept because the next save passes its id: both texts then belong to one note,
    // and the history dialog has an earlier version to show.
    const std::optional<Note> long_ =
        notes
            .saveNote(QStringLiteral("读书笔记：长标题会在列表中以省略号结束，而不是把布局撑开"),
                      QStringLiteral("第一版"), QStringLiteral("阅读"), false)
            .result();
    notes
        .saveNote(long_->title, QStringLiteral("第二版，多写了一些内容。"), long_->tags, false,
                  long_->id)
        .waitForFinished();

    auto* backdrop = new GlassBackdrop;
    auto* page = new NotepadPage(
        store, []() -> QCoro::Task<> { co_return; }, nullptr);
    backdrop->setContent(page);
    backdrop->resize(820, 620);
    backdrop->show();

    // A tick runs one step, so a change made in one step gets 300 ms of event loop for layout,
    // loading and painting before a later step takes the picture. Step 0 runs after about 300 ms,
    // step 5 after about 1.8 s.
    int step = 0;
    QTimer ticker;
    ticker.setInterval(300);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        switch (step++) {
            case 0:
                page->showNote(notes.loadNote(long_->id).result().value());
                break;
            case 1:
                save(*backdrop, out.filePath(QStringLiteral("note_page_wide.png")));
                // Resized after the wide picture is saved; 560 is narrow enough to move the list
                // into the drawer.
                backdrop->resize(560, 620);
                break;
            case 2:
                page->findChild<QToolButton*>(QStringLiteral("noteListButton"))->click();
                break;
            case 3:
                save(*backdrop, out.filePath(QStringLiteral("note_page_narrow_drawer.png")));
                break;
            case 4: {
                auto* dialog =
                    new NoteHistoryDialog(notes.noteHistory(long_->id).result(), backdrop);
                dialog->show();
                break;
            }
            case 5:
                // The pointer from the previous step is gone, so the dialog is looked up again. A
                // dialog with a parent is still a window of its own and therefore among the
                // top-level widgets.
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<NoteHistoryDialog*>(widget)) {
                        save(*dialog, out.filePath(QStringLiteral("note_history.png")));
                    }
                }
                QApplication::quit();
                break;
            default:
                break;
        }
    });
    ticker.start();
    return QApplication::exec();
}
