// The main process's flows that open other windows: the note window, pin windows and the
// screenshot flows.
#include "shell/main_process.h"

#include "account/account_hub.h"
#include "common/async.h"
#include "common/errors.h"
#include "desktop/desktop.h"
#include "library/capture.h"
#include "library/library_page.h"
#include "library/pin_image.h"
#include "library/screenshot_flow.h"
#include "notes/notepad_page.h"
#include "store/extensions.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QPointer>
#include <QScreen>

namespace quilp {

// Runs at the end of the constructor, since the flow takes the page as its parent and the hooks
// reach the capture, the extensions and the account hub without testing them for null.
void MainProcess::setUpFlows() {
    ScreenshotFlow::Hooks hooks;
    hooks.moduleEnabled = [this](const QString& module) {
        return extensions_->enabled(module);
    };
    hooks.closeNoteWindow = [this]() -> QCoro::Task<> {
        // With a note page, its text is saved before the window closes; without one there is
        // nothing to save and the controller closes the window directly.
        if (notepad_) {
            co_await notepad_->saveAndClose();
        } else if (controller_) {
            co_await controller_->closeNoteWindow();
        }
    };
    hooks.saved = [this](const QString& id) -> QCoro::Task<> {
        capture_->remember(id);
        if (page_) {
            co_await page_->refresh();
        }
    };
    hooks.recordUsage = [this](const QString& counter) -> QCoro::Task<> {
        accountHub_->recordUsage(counter);
        // Recording is a plain call; the co_return only gives the lambda the task type that the
        // hook asks for.
        co_return;
    };
    hooks.translate = [this](const QString& id, const QString& text) -> QCoro::Task<> {
        co_await translateScreenshotText(id, text);
    };
    screenshot_ = new ScreenshotFlow(store_, controller_, services_.channel, services_.clipboard,
                                     page_, std::move(hooks), page_);
}

NotepadPage* MainProcess::notepad() const {
    return notepad_;
}

QCoro::Task<> MainProcess::startScreenshot(bool translate) {
    co_await screenshot_->start(translate);
}

QCoro::Task<> MainProcess::openNotepad() {
    if (!extensions_->enabled(QStringLiteral("notepad")) || !controller_) {
        co_return;
    }
    // Counted also when the hotkey closes the note window: every use of the notepad.
    accountHub_->recordUsage(QStringLiteral("notepad"));
    // The same command opens and closes: in note mode it saves and closes the page if there is
    // one, and in either case returns without opening a second window.
    if (controller_->noteMode()) {
        if (notepad_) {
            co_await notepad_->saveAndClose();
        }
        co_return;
    }
    QPointer<MainProcess> self(this);
    try {
        co_await controller_->openNoteWindow();
    } catch (...) {
        if (self && page_) {
            page_->message(QStringLiteral("无法打开记事本窗口，请检查窗口权限"));
        }
    }
}

QCoro::Task<> MainProcess::pinImage(Clip clip) {
    if (clip.kind != ClipKind::image) {
        co_return;
    }
    QPointer<MainProcess> self(this);
    try {
        const std::optional<Clip> record = co_await store_->load(clip.id);
        // The clip from the list may be out of date, so the image is taken from the freshly loaded
        // record. A missing record, a missing image and empty bytes all count as an image that is
        // gone.
        if (!record || !record->image || record->image->isEmpty()) {
            throw MessageError(QStringLiteral("图片已被清理"));
        }
        if (!self || !page_) {
            co_return;
        }
        const QSize pixels = encodedImageSize(*record->image);
        if (pixels.isEmpty()) {
            throw MessageError(QStringLiteral("图片已被清理"));
        }
        const QWidget* window = page_->window();
        const QScreen* screen = window->screen();
        // Placement starts from the controller's window bounds, or from the widget's own geometry
        // once the controller is gone. Without a screen an empty rectangle is passed. The callback
        // lets the screenshot flow supply a position for this record's id.
        const QRectF geometry = placePin(
            pixels, controller_ ? controller_->windowBounds() : window->geometry(),
            screen ? screen->availableGeometry() : QRect(),
            [this, id = record->id](QSizeF size) { return screenshot_->pinPosition(id, size); });
        startPinWindow(*record->image, geometry);
    } catch (...) {
        if (self && page_) {
            page_->message(QStringLiteral("无法钉住图片，请检查图片文件或窗口权限"));
        }
    }
}

// Connected to the controller's changed signal, which also reports other changes. Both branches
// therefore test notepad_ as well: a second signal in note mode finds the page and builds no
// other.
void MainProcess::syncNotepad() {
    const bool noteMode = controller_ && controller_->noteMode();
    if (noteMode && !notepad_ && page_) {
        QPointer<DesktopController> controller = controller_;
        notepad_ = new NotepadPage(
            store_,
            [controller]() -> QCoro::Task<> {
                if (controller) {
                    co_await controller->closeNoteWindow();
                }
            },
            services_.clipboard, page_);
        page_->setNotepad(notepad_);
    } else if (!noteMode && notepad_) {
        if (page_) {
            page_->setNotepad(nullptr);
        }
        // The page is hidden at once but deleted later, since this signal can arrive while one of
        // its own calls is still running. The pointer is cleared by hand because the QPointer
        // would keep naming the old page until the deletion, and a quick return to note mode would
        // then build no new one.
        notepad_->hide();
        notepad_->deleteLater();
        notepad_ = nullptr;
    }
}

QCoro::Task<> MainProcess::flushNotepad() {
    if (notepad_) {
        // A failed flush is swallowed here so that beforeQuit() still goes on to stop the capture
        // and write the usage.
        try {
            co_await notepad_->flush();
        } catch (...) {
        }
    }
}

}  // namespace quilp
