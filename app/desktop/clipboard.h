#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QClipboard;
class QImage;
class QMimeData;

namespace quilp {

class X11SelectionReader;

// What one read of the clipboard found. An image wins over text: text is read only when there
// is no image, and nothing is read from content a password manager marked secret. Text comes as
// a string or, from readers that see the owner's bytes, as UTF-8.
struct ClipboardSnapshot {
    bool secret = false;
    std::optional<QByteArray> image;
    std::optional<QString> text;
    std::optional<QByteArray> textUtf8;
    // The offer was larger than a clip may be: its transfer was ended, nothing of it is here.
    bool tooLarge = false;

    bool isEmpty() const {
        return !tooLarge && !image && (!text || text->isEmpty()) &&
               (!textUtf8 || textUtf8->isEmpty());
    }
};

// Whether the bytes start as a PNG file does.
bool looksLikePng(const QByteArray& bytes);
// The image encoded as PNG once, so equal content gives equal bytes; nothing for a null image.
std::optional<QByteArray> encodePng(const QImage& image);

// What the app needs of the system clipboard. Images travel as PNG bytes.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The image as PNG: the bytes another program offers as "image/png" when it offers them,
    // else its image encoded once (so equal content gives equal bytes); nothing without an image.
    virtual std::optional<QByteArray> readImage() = 0;
    // The plain text, or nothing when none is offered.
    virtual std::optional<QString> readText() = 0;
    virtual void writeText(const QString& text) = 0;
    // Offers the PNG bytes unchanged as "image/png".
    virtual void writeImage(const QByteArray& png) = 0;
    // True while the content is marked secret by a password manager; capture must skip it.
    virtual bool holdsSecret() = 0;
    // Everything capture needs, read now or started now and finished later. This one reads at
    // once through the calls above.
    virtual QFuture<ClipboardSnapshot> readSnapshot();
    // Reports each change another program makes, read as soon as it is reported, to `onRead` on
    // the calling thread while `context` lives. False when this clipboard cannot: the caller
    // then reads on the change notifications it gets.
    virtual bool watchOthers(QObject* context,
                             std::function<void(QFuture<ClipboardSnapshot>)> onRead);
    // True while the content was put there by this program.
    virtual bool holdsOwnContent();
    // True where other programs' copies reach this program only while it has the focus.
    virtual bool seesOthersOnlyWithFocus() const;
};

// The clipboard of this session: data-control on a Wayland compositor that offers it, else Qt's.
std::unique_ptr<Clipboard> openSystemClipboard();

// The system clipboard through Qt. Reads are remembered until the clipboard changes, so the
// capture's once-a-second poll does not fetch an unchanged large image again and again. On X11
// a snapshot of another program's offer is transferred on a worker thread over a connection of
// its own, so a 20 MiB copy does not hold the UI thread.
class QtClipboard final : public Clipboard {
public:
    static inline const QString kSecretHintType = QStringLiteral("x-kde-passwordManagerHint");
    static inline const QString kPngType = QStringLiteral("image/png");

    explicit QtClipboard(QClipboard* clipboard);
    ~QtClipboard() override;

    std::optional<QByteArray> readImage() override;
    std::optional<QString> readText() override;
    void writeText(const QString& text) override;
    void writeImage(const QByteArray& png) override;
    bool holdsSecret() override;
    QFuture<ClipboardSnapshot> readSnapshot() override;
    bool watchOthers(QObject* context,
                     std::function<void(QFuture<ClipboardSnapshot>)> onRead) override;
    bool holdsOwnContent() override;
    bool seesOthersOnlyWithFocus() const override;

    // The reading rules on one offer, without the clipboard.
    static std::optional<QByteArray> imageOf(const QMimeData* data);
    static bool isSecret(const QMimeData* data);

private:
    void forget();

    QClipboard* clipboard_;
    QMetaObject::Connection changed_;
    // Transfers run one at a time, in the order of the changes.
    std::unique_ptr<QThreadPool> transfers_;
    std::shared_ptr<X11SelectionReader> reader_;
    // Waits for other programs' copies and reads each at once, on a thread of its own.
    std::unique_ptr<X11SelectionReader> watchReader_;
    std::thread watcher_;
    std::unique_ptr<QObject> context_;
    std::optional<std::optional<QByteArray>> image_;
    std::optional<std::optional<QString>> text_;
};

}  // namespace quilp
