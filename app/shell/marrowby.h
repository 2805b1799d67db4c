#pragma once

#include "store/storage_location.h"

#include <QWidget>

#include <memory>

namespace quilp {

class Clipboard;
class ClipStore;
class DesktopChannel;
class DesktopController;
class LibraryPage;

// The root of the main process's interface: the library page on the glass backdrop, and Escape,
// which closes the note window or hides the window.
class Marrowby : public QWidget {
    Q_OBJECT
public:
    Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location,
             DesktopController* controller, bool startHidden, DesktopChannel* channel,
             std::unique_ptr<Clipboard> clipboard, QWidget* parent = nullptr);
    ~Marrowby() override;

    LibraryPage* libraryPage() const { return library_; }

private:
    std::unique_ptr<Clipboard> clipboard_;
    LibraryPage* library_;
};

}  // namespace quilp
