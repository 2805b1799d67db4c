#pragma once

#include "library/quick_bar.h"
#include "store/clip.h"
#include "store/storage_location.h"

#include "common/async.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QTimer;

namespace quilp {

class AccountHub;
class Clipboard;
struct ClipboardSnapshot;
class ClipStore;
class DesktopChannel;
class DesktopController;
class ExtensionController;
class LibraryView;
class MessageBar;
class NotepadPage;
class QuickBar;
class ScreenshotFlow;
class SecretStore;
class ThumbnailCache;

// The home screen of the main process and the owner of everything that happens to records in
// it: automatic and manual capture, the list with search and filters, copy back, favourite,
// delete and pause. It shows the library, or the quick bar in the controller's quick mode.
class LibraryPage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Clipboard* clipboard = nullptr;
        DesktopChannel* channel = nullptr;
        // Shows a page over the library in the same window; the page ends itself with
        // deleteLater() and the library comes back.
        std::function<void(QWidget* page)> openPage;
        // The protected store of the account session and the provider credentials; tests pass
        // one in memory so that they never reach the desktop's keyring.
        std::shared_ptr<SecretStore> secrets;
    };

    LibraryPage(std::shared_ptr<ClipStore> store, StorageLocation location,
                DesktopController* controller, bool startHidden, Services services,
                QWidget* parent = nullptr);
    ~LibraryPage() override;

    QCoro::Task<> initialize();
    QCoro::Task<> capture(bool manual = false);
    QCoro::Task<> refresh();
    QCoro::Task<> copy(Clip clip, bool quick = false);
    QCoro::Task<> change(Clip clip, bool remove = false);
    QCoro::Task<> togglePause();
    QCoro::Task<> openNotepad();
    QCoro::Task<> pinImage(Clip clip);
    QCoro::Task<> startScreenshot(bool translate);
    QCoro::Task<> showScreenshotError(QString message);
    // Hands the record to a new translation window process and hides the window.
    QCoro::Task<> translateClip(Clip clip);
    // The end of screenshot-and-translate: a translation window for the recognised text of the
    // saved screenshot record.
    QCoro::Task<> translateScreenshotText(QString id, QString text);
    // Shows the settings page over the library.
    void openSettings();
    // Shows the text in the transient message bar while the page is shown.
    void message(const QString& text);

    // The clipboard's change notification: the change is read at once, so a later copy cannot
    // replace it before it is seen; without one the capture tick reads nothing.
    void clipboardChanged();
    // A capture is reading, preparing or saving.
    bool isCapturing() const { return capturesRunning_ > 0; }

    const QList<Clip>& clips() const { return clips_; }
    bool paused() const { return paused_; }
    const std::optional<QString>& pageStatus() const { return pageStatus_; }
    ExtensionController& extensions() const { return *extensions_; }
    NotepadPage* notepad() const;
    ScreenshotFlow& screenshotFlow() const;
    AccountHub& accountHub() const { return *accountHub_; }
    const std::shared_ptr<SecretStore>& secrets() const { return services_.secrets; }
    void openAccount();

Q_SIGNALS:
    // A refresh applied a new list.
    void clipsChanged();
    void messageShown(const QString& text);

private:
    void setPageStatus(std::optional<QString> text);
    void setQuery(const QString& query);
    void setFilter(const QString& filter);
    void desktopChanged();
    void featuresChanged();
    void rebuild();
    void startCapture(bool manual);
    // Saves what the read finds, in the order the reads were started.
    QCoro::Task<> captureRead(bool manual, QFuture<ClipboardSnapshot> reading);
    QCoro::Task<> captureOnce(bool manual, QFuture<ClipboardSnapshot> reading);
    QCoro::Task<> initializeServices();
    QCoro::Task<> syncExtensionShortcuts();
    QCoro::Task<> beforeQuit();
    QCoro::Task<std::optional<qint64>> clipboardRevision();
    void setUpFlows();
    // The quick bar's actions with the pin action while the screenshot module is enabled.
    void syncQuickActions();
    // Builds the note window's page when note mode starts and drops it when it ends.
    void syncNotepad();
    QCoro::Task<> flushNotepad();

    std::shared_ptr<ClipStore> store_;
    StorageLocation location_;
    QPointer<DesktopController> controller_;
    bool startHidden_;
    Services services_;
    std::unique_ptr<ThumbnailCache> thumbnails_;
    ExtensionController* extensions_;
    AccountHub* accountHub_;

    QList<Clip> clips_;
    QString query_;
    QString filter_ = QStringLiteral("all");
    std::optional<QString> lastFingerprint_;
    std::optional<QString> pageStatus_;
    bool paused_ = true;
    int capturesRunning_ = 0;
    // The clipboard changed since it was last read (true at start: the first tick reads it).
    bool clipboardDirty_ = true;
    // The clipboard reads other programs' copies by itself and reports each.
    bool watchingOthers_ = false;
    int emptyReads_ = 0;
    // Keeps preparing and saving in the order in which the changes were read; shared with the
    // captures, which may end after the page.
    std::shared_ptr<AsyncLock> captureOrder_ = std::make_shared<AsyncLock>();
    bool servicesReady_ = false;
    bool lastQuickMode_ = false;
    bool shown_ = true;
    quint64 refreshGeneration_ = 0;

    QTimer* captureTimer_ = nullptr;
    QTimer* cleanupTimer_ = nullptr;
    QStackedWidget* screens_;
    LibraryView* library_;
    QuickBar* quickBar_;
    MessageBar* messageBar_;
    QPointer<NotepadPage> notepad_;
    QuickBarActions quickActions_;
    ScreenshotFlow* screenshot_ = nullptr;
};

}  // namespace quilp
