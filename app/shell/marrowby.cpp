/*
 * Sizes the main window and stacks the pages shown in it. The library page sits at index 0 for
 * good, and pages opened over it follow, with the last one on top. showTop() picks the visible
 * page from the stack's count and libraryOnly_, so it runs after a page is added, after one is
 * destroyed and after each mode change the controller reports.
 */
#include "shell/marrowby.h"

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "library/library_page.h"
#include "shell/main_process.h"
#include "ui/glass_theme.h"

#include "common/async.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quilp {

void fitMainWindow(QWidget* window, QSize size, QSize minimum) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window->setMinimumSize(minimum);
        window->resize(size);
        return;
    }
    const QRect work = screen->availableGeometry();
    // The decorations count against the work area too; before the first show they are not
    // known yet, so a title bar's and borders' worth is kept free.
    const QSize decorationAllowance(16, 40);
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    // Example: on a work area of 1280 by 680 the allowance leaves 1264 by 640. A wanted size of
    // 1100 by 720 becomes 1100 by 640, a minimum of 420 by 500 stays, and the window moves to the
    // corner because 720 exceeds 640.
    if (frame.isNull() && !window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        frame = decorationAllowance;
    }
    const QSize room = work.size() - frame.expandedTo(QSize(0, 0));
    // The minimum is clamped as well, or it would force the window back above the room available.
    window->setMinimumSize(minimum.boundedTo(room));
    window->resize(size.boundedTo(room));
    if (size.width() > room.width() || size.height() > room.height()) {
        window->move(work.topLeft());
    }
}

Marrowby::Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location,
                   DesktopController* controller, bool startHidden, DesktopChannel* channel,
                   std::unique_ptr<Clipboard> clipboard, std::shared_ptr<SecretStore> secrets,
                   QWidget* parent)
    : QWidget(parent), clipboard_(std::move(clipboard)) {
    setObjectName(QStringLiteral("marrowby"));
    // The stack must exist before the main process, whose openPage callback adds to it.
    pages_ = new QStackedWidget;
    main_ = std::make_unique<MainProcess>(
        std::move(store), std::move(location), controller, startHidden,
        MainProcess::Services{clipboard_.get(), channel, [this](QWidget* page) { openPage(page); },
                              std::move(secrets)});
    pages_->addWidget(main_->libraryPage());
    auto* backdrop = new GlassBackdrop(pages_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(backdrop);

    connect(controller, &DesktopController::changed, this,
            [this, controller] { followMode(controller->quickMode() || controller->noteMode()); });

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, controller, [controller] {
        runDetached([controller]() -> QCoro::Task<> {
            if (controller->noteMode()) {
                co_await controller->closeNote();
            } else {
                co_await controller->hide();
            }
        });
    });
}

Marrowby::~Marrowby() {
    // The main process and its pages end before the clipboard they use.
    main_.reset();
}

void Marrowby::openPage(QWidget* page) {
    pages_->addWidget(page);
    showTop();
    // The layout drops a deleted page on its own; show the page that is now on top.
    connect(page, &QObject::destroyed, this, &Marrowby::showTop, Qt::QueuedConnection);
}

void Marrowby::followMode(bool libraryOnly) {
    // Acts only on the change into a library-only mode. The loop runs from the top down and spares
    // index 0, so a page that leaves the stack does not shift those still to visit: with three
    // pages it takes 2, then 1.
    if (libraryOnly && !libraryOnly_) {
        for (int i = pages_->count() - 1; i > 0; --i) {
            if (auto* back =
                    pages_->widget(i)->findChild<QAbstractButton*>(QStringLiteral("back"))) {
                // click() does nothing on a disabled button, so a page that has disabled its way
                // back stays open.
                back->click();
            }
        }
    }
    libraryOnly_ = libraryOnly;
    showTop();
}

void Marrowby::showTop() {
    pages_->setCurrentIndex(libraryOnly_ ? 0 : pages_->count() - 1);
}

}  // namespace quilp
