#pragma once

#include "library/quick_bar.h"
#include "store/clip.h"
#include "ui/page_actions.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;
class QTimer;

namespace quilp {

class Capture;
class Clipboard;
class ClipStore;
class DesktopController;
class LibraryView;
class MessageBar;
class QuickBar;
class ThumbnailCache;

// The clip list of the main process: search, filters, cards, copy back, favourite, delete and
// the pause switch of the capture it shows; the quick bar in the controller's quick mode. Pins,
// translation, the notepad, settings and account go through the actions it is given.
class LibraryPage : public QWidget {
    Q_OBJECT
public:
    // The page takes the capture as its child: what records it is shown while the page lives.
    LibraryPage(std::shared_ptr<ClipStore> store, DesktopController* controller,
                Clipboard* clipboard, ThumbnailCache& thumbnails, Capture* capture,
                ClipActions actions, QWidget* parent = nullptr);
    ~LibraryPage() override;

    // Lists the records again; while the window is hidden it only marks the list out of date,
    // and refreshIfStale lists them before the window shows again.
    QCoro::Task<> refresh();
    QCoro::Task<> refreshIfStale();
    QCoro::Task<> copy(Clip clip, bool quick = false);
    QCoro::Task<> change(Clip clip, bool remove = false);
    QCoro::Task<> togglePause();
    // Shows the text in the transient message bar while the page is shown.
    void message(const QString& text);
    void setPageStatus(std::optional<QString> text);
    // The optional modules whose buttons the cards and the quick bar show.
    void setModules(bool notepad, bool screenshot, bool translation);
    // The page shown instead of the list while the note window is open; none ends it.
    void setNotepad(QWidget* notepad);
    // Expired records are purged once a minute and the list follows.
    void startCleanup();
    void stopCleanup();
    // Quick mode starts on a fresh, unfiltered list.
    void desktopChanged();
    // Shows the state of the controller, the capture and the modules.
    void rebuild();
    // The keyboard after the controller showed the window.
    void focusAfterShow();

    Capture& capture() const { return *capture_; }
    const QList<Clip>& clips() const { return clips_; }
    bool paused() const;
    const std::optional<QString>& pageStatus() const { return pageStatus_; }

Q_SIGNALS:
    // A refresh applied a new list.
    void clipsChanged();
    void messageShown(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setQuery(const QString& query);
    void setFilter(const QString& filter);
    // The quick bar's actions with pin and translate while their modules are enabled.
    void syncQuickActions();
    QCoro::Task<> listAgain();

    std::shared_ptr<ClipStore> store_;
    QPointer<DesktopController> controller_;
    Clipboard* clipboard_;
    ThumbnailCache& thumbnails_;
    Capture* capture_;
    ClipActions actions_;

    QList<Clip> clips_;
    QString query_;
    QString filter_ = QStringLiteral("all");
    std::optional<QString> pageStatus_;
    bool notepadModule_ = false;
    bool screenshotModule_ = false;
    bool translationModule_ = false;
    bool lastQuickMode_ = false;
    bool shown_ = true;
    bool listStale_ = false;
    bool focusNoticeShown_ = false;
    quint64 refreshGeneration_ = 0;

    QTimer* cleanupTimer_ = nullptr;
    QStackedWidget* screens_;
    LibraryView* library_;
    QuickBar* quickBar_;
    MessageBar* messageBar_;
    QPointer<QWidget> notepad_;
    QuickBarActions quickActions_;
};

}  // namespace quilp
