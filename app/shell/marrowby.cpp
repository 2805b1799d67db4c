#include "shell/marrowby.h"

#include "library/clipboard.h"
#include "library/glass_theme.h"
#include "library/library_page.h"
#include "shell/desktop.h"

#include "common/async.h"

#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quilp {

Marrowby::Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location,
                   DesktopController* controller, bool startHidden, DesktopChannel* channel,
                   std::unique_ptr<Clipboard> clipboard, QWidget* parent)
    : QWidget(parent), clipboard_(std::move(clipboard)) {
    setObjectName(QStringLiteral("marrowby"));
    pages_ = new QStackedWidget;
    library_ =
        new LibraryPage(std::move(store), std::move(location), controller, startHidden,
                        LibraryPage::Services{clipboard_.get(), channel, [this](QWidget* page) {
                                                  openPage(page);
                                              }});
    pages_->addWidget(library_);
    auto* backdrop = new GlassBackdrop(pages_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(backdrop);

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

Marrowby::~Marrowby() = default;

void Marrowby::openPage(QWidget* page) {
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    // The layout drops a deleted page on its own; show the page that is now on top.
    connect(
        page, &QObject::destroyed, pages_,
        [pages = pages_] { pages->setCurrentIndex(pages->count() - 1); }, Qt::QueuedConnection);
}

}  // namespace quilp
