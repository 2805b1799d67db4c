#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quilp {

class Clipboard;
class ClipStore;
class DesktopChannel;
class DesktopController;

// The screenshot and screenshot-and-translate flows: the host's region selector puts a region of
// the screen on the clipboard, the flow waits for it without blocking, saves it as an image
// record and remembers where a pin of it goes. One flow at a time.
class ScreenshotFlow : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool(const QString& module)> moduleEnabled;
        // Leaves the note window (saving the note) when it is open.
        std::function<QCoro::Task<>()> closeNoteWindow;
        // The saved record's id becomes the page's last capture fingerprint; then it refreshes.
        std::function<QCoro::Task<>(const QString& id)> saved;
        // Counts one use of a feature; failures are dropped by the caller of the hook.
        std::function<QCoro::Task<>(const QString& counter)> recordUsage;
        // Opens the translation window for the recognised text of the saved screenshot record.
        std::function<QCoro::Task<>(const QString& id, const QString& text)> translate;
    };

    static constexpr int kPolls = 120;
    static constexpr std::chrono::milliseconds kPollInterval{250};

    ScreenshotFlow(std::shared_ptr<ClipStore> store, DesktopController* controller,
                   DesktopChannel* channel, Clipboard* clipboard, QWidget* dialogParent,
                   Hooks hooks, QObject* parent = nullptr);

    QCoro::Task<> start(bool translate);
    bool running() const { return running_; }

    // Where the top-left corner of a pin of the record goes, given the pin window's size: its
    // bottom-right corner at the cursor as it was when the screenshot arrived.
    std::optional<QPointF> pinPosition(const QString& id, QSizeF window) const;

    // The quick bar window with a "截图提示" dialog over it, then hidden again.
    QCoro::Task<> showScreenshotError(QString message);

    // Tests shorten the wait between polls.
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }

Q_SIGNALS:
    void finished();

private:
    struct Cursor {
        QPointF at;
        qreal scale = 1;
    };

    QCoro::Task<> run(bool translate, quint64 generation);
    void cancelWait();
    QCoro::Task<std::optional<qint64>> revision();
    QCoro::Task<> rememberCursor(QString id);

    std::shared_ptr<ClipStore> store_;
    QPointer<DesktopController> controller_;
    DesktopChannel* channel_;
    Clipboard* clipboard_;
    QPointer<QWidget> dialogParent_;
    Hooks hooks_;
    bool running_ = false;
    // Waiting for the selector's picture; a cancel then ends the flow of this generation.
    bool waiting_ = false;
    quint64 generation_ = 0;
    std::chrono::milliseconds pollInterval_ = kPollInterval;
    QHash<QString, Cursor> cursors_;
};

}  // namespace quilp
