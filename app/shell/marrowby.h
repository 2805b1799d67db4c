#pragma once

#include "store/storage_location.h"

#include <QWidget>

#include <memory>

class QStackedWidget;

namespace quilp {

// Gives the main window its size, and its minimum, where they fit the work area of its screen;
// where they do not (a high scale on a small screen) both are clamped to it and the window is
// placed at the work area's corner, so that no part of it runs off the screen.
void fitMainWindow(QWidget* window, QSize size, QSize minimum);

class Clipboard;
class ClipStore;
class DesktopChannel;
class DesktopController;
class MainProcess;
class SecretStore;

// The root of the main process's interface: the main process's pages on the glass backdrop,
// pages opened over the library, and Escape, which closes the note window or hides the window.
class Marrowby : public QWidget {
    Q_OBJECT
public:
    Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location,
             DesktopController* controller, bool startHidden, DesktopChannel* channel,
             std::unique_ptr<Clipboard> clipboard, std::shared_ptr<SecretStore> secrets,
             QWidget* parent = nullptr);
    ~Marrowby() override;

    MainProcess& mainProcess() const { return *main_; }
    // Puts a page over the library; it stays until it is deleted.
    void openPage(QWidget* page);

private:
    // The quick bar and the note window are the library page's: turning to either closes the
    // pages over the library as their way back does (one that is busy stays, behind, until the
    // window is the normal one again).
    void followMode(bool libraryOnly);
    void showTop();

    std::unique_ptr<Clipboard> clipboard_;
    QStackedWidget* pages_;
    std::unique_ptr<MainProcess> main_;
    bool libraryOnly_ = false;
};

}  // namespace quilp
