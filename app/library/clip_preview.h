#pragma once

#include "store/clip.h"

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

#include <memory>
#include <optional>

namespace quilp {

class ClipStore;

// Longest text a card or tile shows before it is cut with "…".
inline constexpr qsizetype kPreviewTextLength = 1600;
QString previewText(const QString& text);

// "图片", "链接" or "文本", the label of a clip kind on cards and tiles.
QString clipKindLabel(const QString& kind);

// True when both lists hold, position by position, clips with the same metadata (image bytes
// are not compared): a refresh with this result changes nothing on screen.
bool sameClipMetadata(const Clip& a, const Clip& b);
bool sameClipMetadata(const QList<Clip>& shown, const QList<Clip>& fresh);

// Reduced PNG previews of image records, computed on demand one at a time in request order and
// kept for the most recently requested clips.
class ThumbnailCache {
public:
    // Completes with PNG bytes, with nothing (no image stored, or dropped before its turn), or
    // with the error of the computation.
    using Preview = QFuture<std::optional<QByteArray>>;

    static constexpr int kCapacity = 48;
    static constexpr QSize kBounds{512, 384};

    explicit ThumbnailCache(std::shared_ptr<ClipStore> store);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The preview of the clip; the work runs later, off the UI thread.
    Preview get(const Clip& clip);
    // Drops every entry; computations still queued complete with nothing.
    void clear();

    // Keys from the least to the most recently requested.
    QStringList keys() const;

    // "<id>:<updatedAt>": a record saved again gets a new key.
    static QString keyOf(const Clip& clip);
    // The size of the preview of an image of the given size.
    static QSize previewSize(QSize image);
    // Decodes an encoded image at its preview size and encodes that as PNG; nothing when the
    // encoder yields nothing. Throws MessageError for bytes that are no readable image.
    static std::optional<QByteArray> encodePreview(const QByteArray& image);

    // Shared with the computations still running, so they end safely after the cache.
    struct State;

private:
    std::shared_ptr<State> state_;
};

// Draws a preview fitted into area (never enlarged) with rounded corners; a grey image icon
// while there is no picture, a broken-image icon when broken is set.
void paintClipPreview(QPainter& painter, const QRectF& area, const QPixmap& picture, bool broken);

// Shows the preview of one image clip: a grey image icon while it is computed, a broken-image
// icon when there is none, and the previous picture until a replacement is ready.
class ClipPreviewImage : public QWidget {
    Q_OBJECT
public:
    enum class Status { Pending, Shown, Broken };

    ClipPreviewImage(ThumbnailCache& cache, const Clip& clip, QWidget* parent = nullptr);

    // Asks again only for another id or updated-at value.
    void setClip(const Clip& clip);
    Status status() const { return status_; }
    // The picture drawn, in its own pixels (null until one arrived).
    QPixmap picture() const { return picture_; }

Q_SIGNALS:
    void statusChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void request();
    void apply(const ThumbnailCache::Preview& preview);

    ThumbnailCache& cache_;
    QString key_;
    Clip clip_;
    QFutureWatcher<std::optional<QByteArray>> watcher_;
    QPixmap picture_;
    Status status_ = Status::Pending;
};

}  // namespace quilp
