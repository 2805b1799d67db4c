#pragma once

#include "common/async.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace quilp {

class Clipboard;
struct ClipboardSnapshot;
class ClipStore;

// Automatic and manual capture: every clipboard change is read, made ready and fingerprinted on
// a worker thread and saved, in the order of the changes; the content the program last put
// there or saved is not saved again. Holds the stored pause switch. What it saves reaches the
// list through its hooks.
class Capture : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // A record was saved; resumes once the list shows it.
        std::function<QCoro::Task<>()> saved;
        // A text for the user about a manual capture.
        std::function<void(const QString& text)> message;
        // A capture failed (the text to show) or saved again (none).
        std::function<void(std::optional<QString> status)> status;
        // One capture is counted, after the list shows it.
        std::function<void()> counted;
    };

    Capture(std::shared_ptr<ClipStore> store, Clipboard* clipboard, Hooks hooks,
            QObject* parent = nullptr);
    ~Capture() override;

    // Reads the stored pause switch.
    QCoro::Task<> load();
    // Starts the once-a-second tick and the watch of other programs' copies.
    void start();
    // Before the quit: nothing is read any more, and the captures running end.
    QCoro::Task<> stop();

    QCoro::Task<> capture(bool manual = false);
    // The clipboard's change notification: the change is read at once, so a later copy cannot
    // replace it before it is seen; without one the capture tick reads nothing.
    void clipboardChanged();
    // A capture is reading, preparing or saving.
    bool isCapturing() const { return capturesRunning_ > 0; }

    bool paused() const { return paused_; }
    // Stores the switch first; throws when it cannot.
    QCoro::Task<> setPaused(bool paused);
    // Content the program put on the clipboard itself (copy back, a screenshot): not saved again.
    void remember(const QString& id) { lastFingerprint_ = id; }

Q_SIGNALS:
    void pausedChanged();

private:
    void startCapture(bool manual);
    // Saves what the read finds, in the order the reads were started.
    QCoro::Task<> captureRead(bool manual, QFuture<ClipboardSnapshot> reading);
    QCoro::Task<> captureOnce(bool manual, QFuture<ClipboardSnapshot> reading);

    std::shared_ptr<ClipStore> store_;
    Clipboard* clipboard_;
    Hooks hooks_;
    std::optional<QString> lastFingerprint_;
    bool paused_ = true;
    int capturesRunning_ = 0;
    // The clipboard changed since it was last read (true at start: the first tick reads it).
    bool clipboardDirty_ = true;
    // The clipboard reads other programs' copies by itself and reports each.
    bool watchingOthers_ = false;
    int emptyReads_ = 0;
    // Keeps preparing and saving in the order in which the changes were read; shared with the
    // captures, which may end after the capture object.
    std::shared_ptr<AsyncLock> captureOrder_ = std::make_shared<AsyncLock>();
    QTimer* captureTimer_ = nullptr;
};

}  // namespace quilp
