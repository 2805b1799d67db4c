#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QClipboard;
class QMimeData;

namespace quilp {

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
};

// The system clipboard through Qt. Reads are remembered until the clipboard changes, so the
// capture's once-a-second poll does not fetch an unchanged large image again and again.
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

    // The reading rules on one offer, without the clipboard.
    static std::optional<QByteArray> imageOf(const QMimeData* data);
    static bool isSecret(const QMimeData* data);

private:
    void forget();

    QClipboard* clipboard_;
    QMetaObject::Connection changed_;
    std::optional<std::optional<QByteArray>> image_;
    std::optional<std::optional<QString>> text_;
};

}  // namespace quilp
