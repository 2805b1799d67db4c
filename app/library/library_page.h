#pragma once

#include "store/clip.h"
#include "store/storage_location.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QTimer;

namespace quilp {

class Clipboard;
class ClipStore;
class DesktopChannel;
class DesktopController;
class ExtensionController;
class LibraryView;
class MessageBar;
class QuickBar;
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
    // Shows the settings page over the library.
    void openSettings();
    // Shows the text in the transient message bar while the page is shown.
    void message(const QString& text);

    // The clipboard's change notification: capture now instead of on the next tick.
    void clipboardChanged();

    const QList<Clip>& clips() const { return clips_; }
    bool paused() const { return paused_; }
    const std::optional<QString>& pageStatus() const { return pageStatus_; }
    ExtensionController& extensions() const { return *extensions_; }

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
    QCoro::Task<> captureOnce(bool manual);
    QCoro::Task<> initializeServices();
    QCoro::Task<> syncExtensionShortcuts();
    QCoro::Task<> beforeQuit();
    QCoro::Task<std::optional<qint64>> clipboardRevision();

    std::shared_ptr<ClipStore> store_;
    StorageLocation location_;
    QPointer<DesktopController> controller_;
    bool startHidden_;
    Services services_;
    std::unique_ptr<ThumbnailCache> thumbnails_;
    ExtensionController* extensions_;

    QList<Clip> clips_;
    QString query_;
    QString filter_ = QStringLiteral("all");
    std::optional<QString> lastFingerprint_;
    std::optional<qint64> lastRevision_;
    std::optional<QString> pageStatus_;
    bool paused_ = true;
    bool capturing_ = false;
    bool captureAgain_ = false;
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
};

}  // namespace quilp
