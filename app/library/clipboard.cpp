#include "clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

namespace quilp {

namespace {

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

}  // namespace

QtClipboard::QtClipboard(QClipboard* clipboard) : clipboard_(clipboard) {
    changed_ = QObject::connect(clipboard_, &QClipboard::changed, clipboard_,
                                [this](QClipboard::Mode mode) {
                                    if (mode == QClipboard::Clipboard) {
                                        forget();
                                    }
                                });
}

QtClipboard::~QtClipboard() {
    QObject::disconnect(changed_);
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
    if (!image_) {
        image_ = imageOf(clipboard_->mimeData(QClipboard::Clipboard));
    }
    return *image_;
}

std::optional<QString> QtClipboard::readText() {
    if (!text_) {
        const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
        text_ = data != nullptr && data->hasText() ? std::optional<QString>(data->text())
                                                   : std::nullopt;
    }
    return *text_;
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
