#include "shell/marrowby.h"

#include "library/clipboard.h"
#include "library/glass_theme.h"
#include "library/library_page.h"
#include "shell/desktop.h"

#include "common/async.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace quilp {

Marrowby::Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location,
                   DesktopController* controller, bool startHidden, DesktopChannel* channel,
                   std::unique_ptr<Clipboard> clipboard, QWidget* parent)
    : QWidget(parent), clipboard_(std::move(clipboard)) {
    setObjectName(QStringLiteral("marrowby"));
    library_ = new LibraryPage(std::move(store), std::move(location), controller, startHidden,
                               LibraryPage::Services{clipboard_.get(), channel});
    auto* backdrop = new GlassBackdrop(library_, this);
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

}  // namespace quilp
