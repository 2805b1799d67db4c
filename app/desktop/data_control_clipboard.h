#pragma once

#include "desktop/clipboard.h"

#include <memory>

namespace quilp {

// The clipboard of a Wayland session through the compositor's data-control protocol (wlroots
// compositors, KWin): every copy another program makes is seen and read without the focus, on a
// connection and a thread of its own, and copies back are offered on the same connection. Reads
// follow the capture's rules: secret mark, then PNG, then another image made PNG, then UTF-8 text.
class DataControlClipboard final : public Clipboard {
public:
    // Nothing when the compositor cannot be reached or offers no data-control.
    static std::unique_ptr<DataControlClipboard> open();
    ~DataControlClipboard() override;
    DataControlClipboard(const DataControlClipboard&) = delete;
    DataControlClipboard& operator=(const DataControlClipboard&) = delete;

    // These three answer from the newest read, never waiting for another program; image and
    // text are none while a newer selection is still being read.
    std::optional<QByteArray> readImage() override;
    std::optional<QString> readText() override;
    bool holdsSecret() override;
    void writeText(const QString& text) override;
    void writeImage(const QByteArray& png) override;
    QFuture<ClipboardSnapshot> readSnapshot() override;
    bool watchOthers(QObject* context,
                     std::function<void(QFuture<ClipboardSnapshot>)> onRead) override;
    bool holdsOwnContent() override;

    struct Session;

private:
    explicit DataControlClipboard(std::unique_ptr<Session> session);
    void offer(QList<std::pair<QByteArray, QByteArray>> content, ClipboardSnapshot snapshot);

    // Reads reach the UI thread through it; it outlives the session, whose worker is joined
    // first, so nothing is posted to it once it goes.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<Session> session_;
};

}  // namespace quilp
