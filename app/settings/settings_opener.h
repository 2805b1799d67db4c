#pragma once

#include "store/storage_location.h"

#include <memory>

class QWidget;

namespace quilp {

class ClipStore;
class DesktopController;
class ExtensionController;
class LibraryPage;

// The settings page of the main process, wired to the library page it lies over.
QWidget* createSettingsPage(LibraryPage& library, std::shared_ptr<ClipStore> store,
                            const StorageLocation& location, DesktopController& controller,
                            ExtensionController& extensions);

}  // namespace quilp
