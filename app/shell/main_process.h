#pragma once

#include "store/clip.h"
#include "store/storage_location.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace quilp {

class AccountHub;
class Capture;
class Clipboard;
class ClipStore;
class DesktopChannel;
class DesktopController;
class ExtensionController;
class LibraryPage;
class NotepadPage;
class ScreenshotFlow;
class SecretStore;
class ThumbnailCache;

// The composition root of the main process: it creates the capture, the clip list, the
// extension controller, the account hub, the screenshot flow and the note window's page, hands
// each what it needs and starts them in order. The services live as long as the library page,
// which owns them; this object owns the page.
class MainProcess : public QObject {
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

    MainProcess(std::shared_ptr<ClipStore> store, StorageLocation location,
                DesktopController* controller, bool startHidden, Services services,
                QObject* parent = nullptr);
    ~MainProcess() override;

    LibraryPage* libraryPage() const;
    Capture& capture() const { return *capture_; }
    ExtensionController& extensions() const { return *extensions_; }
    AccountHub& accountHub() const { return *accountHub_; }
    ScreenshotFlow& screenshotFlow() const { return *screenshot_; }
    NotepadPage* notepad() const;
    const std::shared_ptr<SecretStore>& secrets() const { return services_.secrets; }

    QCoro::Task<> openNotepad();
    QCoro::Task<> pinImage(Clip clip);
    QCoro::Task<> startScreenshot(bool translate);
    // Hands the record to a new translation window process and hides the window.
    QCoro::Task<> translateClip(Clip clip);
    // The end of screenshot-and-translate: a translation window for the recognised text of the
    // saved screenshot record.
    QCoro::Task<> translateScreenshotText(QString id, QString text);
    // Shows the settings page over the library.
    void openSettings();
    void openAccount();

private:
    QCoro::Task<> initialize();
    QCoro::Task<> initializeServices();
    QCoro::Task<> syncExtensionShortcuts();
    QCoro::Task<> beforeQuit();
    // The library page's buttons for the enabled modules.
    void showModules();
    void featuresChanged();
    void setUpFlows();
    // Builds the note window's page when note mode starts and drops it when it ends.
    void syncNotepad();
    QCoro::Task<> flushNotepad();

    std::shared_ptr<ClipStore> store_;
    StorageLocation location_;
    QPointer<DesktopController> controller_;
    bool startHidden_;
    Services services_;
    std::unique_ptr<ThumbnailCache> thumbnails_;
    Capture* capture_ = nullptr;
    QPointer<LibraryPage> page_;
    ExtensionController* extensions_ = nullptr;
    AccountHub* accountHub_ = nullptr;
    ScreenshotFlow* screenshot_ = nullptr;
    QPointer<NotepadPage> notepad_;
    bool closing_ = false;
};

}  // namespace quilp
