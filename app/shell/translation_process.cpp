// The translation window process: its own store, account controller and extension state
// around one translation dialog.
#include "shell/translation_process.h"

#include "shell/account_translator.h"

#include "account/account.h"
#include "account/account_hub.h"
#include "common/async.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/secret_store.h"
#include "desktop/clipboard.h"
#include "store/extensions.h"
#include "store/store.h"
#include "translation/baidu_translation.h"
#include "translation/translation_config.h"
#include "translation/translation_dialog.h"
#include "translation/translation_settings_dialog.h"
#include "translation/translation_window.h"
#include "ui/glass_theme.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace quilp {

namespace {

// Owns everything of the translation window process; lives as long as the window.
class TranslationWindowApp : public QObject {
public:
    // Shares the store but only watches the account and the window, which may go away first. The
    // parent owns this object.
    TranslationWindowApp(std::shared_ptr<ClipStore> store, AccountController* account,
                         QWidget* window, QObject* parent)
        : QObject(parent), store_(std::move(store)), account_(account), window_(window) {}

    // Runs when the dialog asks to close: the account is disposed first, then the store is closed,
    // and only then the window. closing_ is never reset, so further calls return at once.
    void close() {
        if (closing_) {
            return;
        }
        closing_ = true;
        // Aborts an account translation still in flight.
        if (account_) {
            account_->dispose();
        }
        // The store and the window are captured by value and this is not, since the object may be
        // destroyed while the store is still closing.
        runDetached([store = store_, window = window_]() -> QCoro::Task<> {
            try {
                co_await store->close();
            } catch (...) {
                // The process ends either way; SQLite leaves the file consistent.
            }
            // The window may have gone while the store was closing; with nothing left to close,
            // the event loop is told to end directly.
            if (window) {
                window->close();
            } else {
                QCoreApplication::exit(0);
            }
        });
    }

private:
    std::shared_ptr<ClipStore> store_;
    QPointer<AccountController> account_;
    QPointer<QWidget> window_;
    bool closing_ = false;
};

}  // namespace

// Prepares the window first, then opens the store, the account and the extensions, gets the clip
// and builds the dialog last. content can be destroyed during an await, so it is tested again
// before new objects are attached to it.
QCoro::Task<> openTranslationWindow(QString requestPath, QPointer<QWidget> content,
                                    DesktopChannel* channel, std::shared_ptr<SecretStore> secrets) {
    const TranslationRequest request = TranslationRequest::take(requestPath);
    QPointer<QWidget> window(content->window());
    window->setWindowTitle(request.windowTitle());
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->setMinimumSize(TranslationDialog::kMinimumSize);
    window->resize(960, 620);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size is read back after the resize, as the minimum size may have enlarged it. On an
        // available area of 1920 × 1080 at the origin, a 960 × 620 window lands at 480, 230.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        GlassTheme::light().apply(*application);
    }

    // Opening creates a missing file; a request must never make a database appear elsewhere.
    if (!QFileInfo(request.database).isFile()) {
        throw FileSystemError(QStringLiteral("数据库文件不存在"), request.database);
    }
    std::shared_ptr<ClipStore> store = co_await ClipStore::open(request.database);
    // The process's own account controller, on the session the main process stored; a session
    // that cannot be read leaves it signed out, which the official provider then reports.
    QString endpoint = AccountController::kDefaultEndpoint;
    try {
        endpoint = co_await accountEndpoint(*store);
    } catch (...) {
        // An unreadable setting leaves the default service.
    }
    // A window closed during the awaits is no failure: the coroutine ends quietly and no
    // start-failure page is needed.
    if (!content) {
        co_return;
    }
    QPointer<AccountController> account(
        new AccountController(secrets, endpoint, {}, Clock::system(), content));
    co_await account->initialize();
    if (!content || !account) {
        co_return;
    }
    auto* extensions = new ExtensionController(store, content);
    co_await extensions->initialize();

    std::optional<Clip> clip;
    // Text in the request wins, even when it is empty: the clip is then made in memory under the
    // request's id and not written to the store here. Otherwise the stored clip with that id is
    // loaded, and there may be none.
    if (!request.text) {
        clip = co_await store->load(request.id);
    } else {
        Clip transient;
        transient.id = request.id;
        transient.kind = ClipKind::text;
        transient.text = *request.text;
        transient.updatedAt = QDateTime::currentMSecsSinceEpoch();
        clip = transient;
    }
    if (!clip) {
        throw MessageError(QStringLiteral("翻译内容已过期或被删除"));
    }
    if (!content) {
        co_return;
    }

    // content is the parent, so the object goes with the window's content and the dialog's
    // callback can use a plain pointer.
    auto* app = new TranslationWindowApp(store, account, window, content);
    auto* translator = new AccountControllerTranslator(*account);
    auto* clipboard = new QtClipboard(QGuiApplication::clipboard());
    TranslationDialogContext context;
    context.settings = std::make_shared<TranslationSettings>(secrets);
    context.baiduSettings = std::make_shared<BaiduTranslationSettings>(secrets);
    context.extensions = extensions;
    context.account = translator;
    context.channel = channel;
    context.clipboard = clipboard;
    // Holds its own references to both settings objects, because context is moved into the dialog
    // below.
    context.openSettings = [settings = context.settings, baidu = context.baiduSettings](
                               QWidget* parent, bool forBaidu) {
        return forBaidu ? openBaiduTranslationSettings(parent, baidu)
                        : openTranslationSettings(parent, settings);
    };
    auto* dialog = new TranslationDialog(
        *clip, [app] { app->close(); }, std::move(context));
    // The dialog uses both helpers through plain pointers, so they must outlive it. destroyed is
    // emitted from the QObject destructor, after TranslationDialog's own destructor has run.
    QObject::connect(dialog, &QObject::destroyed, [clipboard, translator] {
        delete clipboard;
        delete translator;
    });
    // Adding the backdrop to the layout makes it a child of content, which deletes it in the end.
    content->layout()->addWidget(new GlassBackdrop(dialog));
    dialog->setFocus();
    // Detached, so the caller's await ends once the dialog is in place; a failure while preparing
    // no longer reaches it.
    runDetached([self = QPointer<TranslationDialog>(dialog)]() -> QCoro::Task<> {
        if (self) {
            co_await self->prepare();
        }
    });
}

}  // namespace quilp
