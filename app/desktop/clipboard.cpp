#include "desktop/clipboard.h"

#include "desktop/x11_selection_reader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quilp {

namespace {

constexpr std::chrono::milliseconds kTransferTimeout{5000};
constexpr int kEmptyReadsAgain = 3;

ClipboardSnapshot readNow(Clipboard& clipboard) {
    ClipboardSnapshot snapshot;
    snapshot.secret = clipboard.holdsSecret();
    if (snapshot.secret) {
        return snapshot;
    }
    snapshot.image = clipboard.readImage();
    if (!snapshot.image) {
        snapshot.text = clipboard.readText();
    }
    return snapshot;
}

}  // namespace

bool looksLikePng(const QByteArray& bytes) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.startsWith(signature);
}

std::optional<QByteArray> encodePng(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "png");
    if (!writer.write(image) || png.isEmpty()) {
        return std::nullopt;
    }
    return png;
}

QFuture<ClipboardSnapshot> Clipboard::readSnapshot() {
    return QtFuture::makeReadyFuture(readNow(*this));
}

bool Clipboard::watchOthers(QObject*, std::function<void(QFuture<ClipboardSnapshot>)>) {
    return false;
}

bool Clipboard::holdsOwnContent() {
    return false;
}

bool Clipboard::seesOthersOnlyWithFocus() const {
    return false;
}

QtClipboard::QtClipboard(QClipboard* clipboard)
    : clipboard_(clipboard), context_(std::make_unique<QObject>()) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        reader_ = X11SelectionReader::open(qgetenv("DISPLAY"));
        if (reader_) {
            transfers_ = std::make_unique<QThreadPool>();
            transfers_->setMaxThreadCount(1);
        }
    }
    // dataChanged, not changed: Qt emits dataChanged first, and the capture reads in its own
    // dataChanged slot, connected after this one.
    changed_ =
        QObject::connect(clipboard_, &QClipboard::dataChanged, clipboard_, [this] { forget(); });
}

QtClipboard::~QtClipboard() {
    QObject::disconnect(changed_);
    if (watcher_.joinable()) {
        watchReader_->stopWaiting();
        watcher_.join();
    }
    context_.reset();  // continuations still to come are dropped
    if (transfers_) {
        transfers_->waitForDone();
    }
}

QFuture<ClipboardSnapshot> QtClipboard::readSnapshot() {
    // Our own content needs no transfer.
    if (!reader_ || clipboard_->ownsClipboard()) {
        return Clipboard::readSnapshot();
    }
    return QtConcurrent::run(transfers_.get(),
                             [reader = reader_] { return reader->read(kTransferTimeout); })
        .then(context_.get(), [this](const std::optional<ClipboardSnapshot>& snapshot) {
            // An offer only Qt can read is read through Qt, on this thread.
            return snapshot ? *snapshot : readNow(*this);
        });
}

bool QtClipboard::watchOthers(QObject* context,
                              std::function<void(QFuture<ClipboardSnapshot>)> onRead) {
    if (!reader_ || watcher_.joinable()) {
        return false;
    }
    watchReader_ = X11SelectionReader::open(qgetenv("DISPLAY"));
    if (!watchReader_ || !watchReader_->watchOwnerChanges()) {
        watchReader_.reset();
        return false;
    }
    // Every read is handed to the UI thread in the order of the changes; the reader goes on
    // waiting at once, so a copy made while the UI thread is busy is still read.
    auto deliver = [this, context = QPointer<QObject>(context),
                    onRead = std::move(onRead)](std::optional<ClipboardSnapshot> snapshot) {
        if (!context) {
            return;
        }
        // An offer only Qt can read is read through Qt, on this thread.
        onRead(QtFuture::makeReadyFuture(snapshot ? std::move(*snapshot) : readNow(*this)));
    };
    watcher_ = std::thread([reader = watchReader_.get(), target = context_.get(), deliver] {
        while (reader->waitForForeignChange()) {
            std::optional<ClipboardSnapshot> snapshot = reader->read(kTransferTimeout);
            // A new owner may not answer yet; asked again here while no later change waits.
            for (int again = 0; again < kEmptyReadsAgain && snapshot && snapshot->isEmpty() &&
                                !snapshot->secret && !reader->changePending();
                 ++again) {
                snapshot = reader->read(kTransferTimeout);
            }
            QMetaObject::invokeMethod(
                target, [deliver, snapshot = std::move(snapshot)] { deliver(snapshot); },
                Qt::QueuedConnection);
        }
    });
    return true;
}

bool QtClipboard::holdsOwnContent() {
    return clipboard_->ownsClipboard();
}

bool QtClipboard::seesOthersOnlyWithFocus() const {
    // A Wayland compositor hands the selection only to the focused client.
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

void QtClipboard::forget() {
    image_.reset();
    text_.reset();
}

std::optional<QByteArray> QtClipboard::imageOf(const QMimeData* data) {
    if (data == nullptr) {
        return std::nullopt;
    }
    // The offered PNG as it is: re-encoding would cost time and give other bytes.
    if (data->hasFormat(kPngType)) {
        QByteArray png = data->data(kPngType);
        if (looksLikePng(png)) {
            return png;
        }
    }
    if (!data->hasImage()) {
        return std::nullopt;
    }
    return encodePng(qvariant_cast<QImage>(data->imageData()));
}

bool QtClipboard::isSecret(const QMimeData* data) {
    return data != nullptr && data->hasFormat(kSecretHintType) &&
           data->data(kSecretHintType).trimmed() == "secret";
}

std::optional<QByteArray> QtClipboard::readImage() {
    if (image_) {
        return *image_;
    }
    std::optional<QByteArray> image = imageOf(clipboard_->mimeData(QClipboard::Clipboard));
    // An offer without content is not remembered: its owner may not have answered yet.
    if (image) {
        image_ = image;
    }
    return image;
}

std::optional<QString> QtClipboard::readText() {
    if (text_) {
        return *text_;
    }
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    std::optional<QString> text =
        data != nullptr && data->hasText() ? std::optional<QString>(data->text()) : std::nullopt;
    if (text && !text->isEmpty()) {
        text_ = text;
    }
    return text;
}

void QtClipboard::writeText(const QString& text) {
    clipboard_->setText(text, QClipboard::Clipboard);
    forget();
}

void QtClipboard::writeImage(const QByteArray& png) {
    auto* data = new QMimeData;
    data->setData(kPngType, png);
    clipboard_->setMimeData(data, QClipboard::Clipboard);
    forget();
}

bool QtClipboard::holdsSecret() {
    return isSecret(clipboard_->mimeData(QClipboard::Clipboard));
}

}  // namespace quilp
