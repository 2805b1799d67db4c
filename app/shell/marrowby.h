#pragma once

#include "store/storage_location.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace quilp {

class ClipStore;

// The root of the main process's interface.
class Marrowby : public QWidget {
    Q_OBJECT
public:
    Marrowby(std::shared_ptr<ClipStore> store, StorageLocation location, bool startHidden,
             QWidget* parent = nullptr);
    ~Marrowby() override;

    ClipStore& store() const { return *store_; }
    const StorageLocation& location() const { return location_; }
    bool startHidden() const { return startHidden_; }

private:
    std::shared_ptr<ClipStore> store_;
    StorageLocation location_;
    bool startHidden_;
    QLabel* summary_;
};

}  // namespace quilp
