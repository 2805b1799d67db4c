/*
 * Makes small PNG previews of image records, caches them and shows them, next to the short texts
 * and labels of records. ThumbnailCache::get hands out a future at once; for a new key a detached
 * compute loads the bytes from the store, has a worker encode them and fulfils the promise, one
 * computation at a time. ClipPreviewImage asks the cache, waits on the future with a watcher and
 * paints what came. Cache and computations share one State, whose entry list also tells a
 * computation whether its preview is still wanted.
 */
#include "clip_preview.h"

#include "image_reduce.h"
#include "ui/glass_icons.h"

#include "common/async.h"
#include "common/errors.h"
#include "store/store.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace quilp {

// The length counts UTF-16 units, and a cut text is one longer than kPreviewTextLength because of
// the ellipsis.
QString previewText(const QString& text) {
    if (text.size() <= kPreviewTextLength) {
        return text;
    }
    return text.left(kPreviewTextLength) + QStringLiteral("…");
}

QString clipKindLabel(const QString& kind) {
    if (kind == ClipKind::image) {
        return QStringLiteral("图片");
    }
    if (kind == ClipKind::link) {
        return QStringLiteral("链接");
    }
    return QStringLiteral("文本");
}

bool sameClipMetadata(const Clip& a, const Clip& b) {
    // The id is the fingerprint of the content: equal ids hold equal texts, which may be 20 MiB.
    return a.id == b.id && a.kind == b.kind && a.text.size() == b.text.size() &&
           a.favorite == b.favorite && a.updatedAt == b.updatedAt && a.lastUsedAt == b.lastUsedAt;
}

// Order counts, and lists of different lengths are unequal. The lambda picks the overload for
// single clips, which the bare name could not do as an argument.
bool sameClipMetadata(const QList<Clip>& shown, const QList<Clip>& fresh) {
    return std::equal(shown.begin(), shown.end(), fresh.begin(), fresh.end(),
                      [](const Clip& a, const Clip& b) { return sameClipMetadata(a, b); });
}

// decodeLock is held from before the loading until the encoding ends, so each cache has at most
// one full-size image in work.
struct ThumbnailCache::State {
    std::shared_ptr<ClipStore> store;
    QList<std::pair<QString, Preview>> entries;  // least recently requested first
    AsyncLock decodeLock;

    // A linear search will do, as get() trims the list to kCapacity.
    qsizetype indexOf(const QString& key) const {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).first == key) {
                return i;
            }
        }
        return -1;
    }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
};

namespace {

using PreviewResult = std::optional<QByteArray>;
using PreviewPromise = std::shared_ptr<QPromise<PreviewResult>>;

// What the worker hands back: the preview, or the error of computing it.
struct Outcome {
    PreviewResult png;
    std::exception_ptr error;
};

// Catches on the worker and carries the error as a value, so that compute can rethrow the original
// exception instead of one wrapped by the future.
Outcome encodeOnWorker(const QByteArray& image) {
    try {
        return {ThumbnailCache::encodePreview(image), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

// One preview computation. It holds the cache's state, so it ends safely after the cache.
QCoro::Task<> compute(std::shared_ptr<ThumbnailCache::State> state, QString key, QString id,
                      PreviewPromise promise) {
    // Stays empty when the entry was evicted, the store has no bytes or no PNG could be written;
    // the future then finishes without a picture.
    PreviewResult result;
    try {
        // The guard ends with the try block, so the lock is already free when the promise is
        // finished.
        const AsyncLock::Guard guard = co_await state->decodeLock.acquire();
        // An entry evicted before its turn costs neither loading nor decoding.
        if (state->contains(key)) {
            std::optional<QByteArray> bytes = co_await state->store->imageBytes(id);
            // Checked again, since clear() or newer requests may have dropped the entry during the
            // load.
            if (bytes && state->contains(key)) {
                // Named, not a temporary of the co_await expression: g++ 12 destroys such
                // temporaries twice.
                QFuture<Outcome> work = QtConcurrent::run(&encodeOnWorker, std::move(*bytes));
                bytes.reset();
                // The worker got only the image bytes, by move; the shared state is not touched
                // there.
                Outcome outcome = co_await work;
                if (outcome.error) {
                    std::rethrow_exception(outcome.error);
                }
                result = std::move(outcome.png);
            }
        }
    } catch (...) {
        // The failure travels through the future: result() throws it, and ClipPreviewImage::apply
        // turns it into Broken.
        promise->setException(std::current_exception());
        promise->finish();
        co_return;
    }
    promise->addResult(std::move(result));
    promise->finish();
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::shared_ptr<ClipStore> store)
    : state_(std::make_shared<State>()) {
    state_->store = std::move(store);
}

// The emptied list tells computations still waiting to skip their work; they keep the state itself
// alive.
ThumbnailCache::~ThumbnailCache() {
    clear();
}

// A hit moves to the end of the list, so the front is what was asked for longest ago. A failed or
// empty preview stays cached like a good one and is not tried again until its entry is dropped or
// the record's updatedAt changes.
ThumbnailCache::Preview ThumbnailCache::get(const Clip& clip) {
    const QString key = keyOf(clip);
    Preview preview;
    bool fresh = false;
    if (const qsizetype index = state_->indexOf(key); index >= 0) {
        preview = state_->entries.takeAt(index).second;
    } else {
        // QPromise can be moved but not copied, so the lambda and the coroutine share it through a
        // pointer.
        auto promise = std::make_shared<QPromise<PreviewResult>>();
        promise->start();
        preview = promise->future();
        state_->entries.append({key, preview});
        // Started once the entry is in place, so its first check finds it.
        runDetached([state = state_, key, id = clip.id, promise]() {
            return compute(state, key, id, promise);
        });
        fresh = true;
    }
    if (!fresh) {
        state_->entries.append({key, preview});
    }
    // The entry just asked for is last and so the last to go. The future of an evicted entry stays
    // valid, but finishes without a picture if its decoding had not begun.
    while (state_->entries.size() > kCapacity) {
        state_->entries.removeFirst();
    }
    return preview;
}

void ThumbnailCache::clear() {
    state_->entries.clear();
}

QStringList ThumbnailCache::keys() const {
    QStringList list;
    for (const auto& entry : state_->entries) {
        list << entry.first;
    }
    return list;
}

// updatedAt is part of the key, so a record with a new time gets a new entry and the old one ages
// out: id "ab" at time 5 gives "ab:5".
QString ThumbnailCache::keyOf(const Clip& clip) {
    return clip.id + u':' + QString::number(clip.updatedAt);
}

// Shrinks to the bounds, keeps the ratio and never enlarges. With bounds of 512 × 384, 1920 × 1080
// scales by 0.267 to 512 × 288, and 10000 × 5 becomes 512 × 1, as a side never rounds down to 0.
// An invalid size gives an empty one.
QSize ThumbnailCache::previewSize(QSize image) {
    if (image.width() <= 0 || image.height() <= 0) {
        return {};
    }
    const double scale = std::min(
        {double(kBounds.width()) / image.width(), double(kBounds.height()) / image.height(), 1.0});
    const auto side = [scale](int length) {
        return std::max(1, static_cast<int>(std::round(length * scale)));
    };
    return {side(image.width()), side(image.height())};
}

// Throws for an image that cannot be read, but returns nothing when the PNG cannot be written.
std::optional<QByteArray> ThumbnailCache::encodePreview(const QByteArray& image) {
    QBuffer source;
    source.setData(image);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Asked before any read(), so the target is known before the frame is decoded. A size the
    // reader cannot tell is invalid, makes the target empty and ends here.
    const QSize target = previewSize(reader.size());
    if (target.isEmpty()) {
        throw MessageError(QStringLiteral("unreadable image: ") + reader.errorString());
    }
    QImage frame;
    // An indexed image is decoded in full and reduced afterwards. For the others setScaledSize has
    // to come before read(), which then returns the frame at the target size; decoders such as
    // JPEG's can save work by it.
    if (isIndexedFormat(reader.imageFormat())) {
        frame = reduceEvenly(reader.read(), target);
    } else {
        reader.setScaledSize(target);
        frame = reader.read();
    }
    if (frame.isNull()) {
        throw MessageError(QStringLiteral("unreadable image: ") + reader.errorString());
    }
    QByteArray png;
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "png");
    if (!writer.write(frame) || png.isEmpty()) {
        return std::nullopt;
    }
    return png;
}

ClipPreviewImage::ClipPreviewImage(ThumbnailCache& cache, const Clip& clip, QWidget* parent)
    : QWidget(parent), cache_(cache), clip_(clip) {
    setObjectName(QStringLiteral("clipPreviewImage"));
    setMinimumSize(48, 48);
    // Connected before request() can hand the watcher a future, so its finish is not missed.
    connect(&watcher_, &QFutureWatcherBase::finished, this, [this] { apply(watcher_.future()); });
    // The status signal sent from here reaches nobody, as no caller can have connected yet.
    request();
}

// A change that leaves id and updatedAt as they are, such as the favourite mark alone, keeps the
// picture and asks for nothing.
void ClipPreviewImage::setClip(const Clip& clip) {
    const bool changed = ThumbnailCache::keyOf(clip) != key_;
    clip_ = clip;
    if (changed) {
        request();
    }
}

void ClipPreviewImage::request() {
    key_ = ThumbnailCache::keyOf(clip_);
    apply(cache_.get(clip_));
}

// Runs twice for a preview that is not ready: once to hand it to the watcher, and again from the
// watcher's signal, when it goes on to the decoding below.
void ClipPreviewImage::apply(const ThumbnailCache::Preview& preview) {
    if (!preview.isFinished()) {
        // The previous picture, if any, stays until this one is ready.
        status_ = Status::Pending;
        watcher_.setFuture(preview);
        update();
        Q_EMIT statusChanged();
        return;
    }
    QPixmap picture;
    // result() rethrows what compute stored. An error, an empty result and bytes that do not load
    // all leave a null pixmap, which means Broken.
    try {
        const std::optional<QByteArray> png = preview.result();
        if (png) {
            picture.loadFromData(*png, "PNG");
        }
    } catch (...) {
        picture = QPixmap();
    }
    picture_ = picture;
    status_ = picture.isNull() ? Status::Broken : Status::Shown;
    update();
    Q_EMIT statusChanged();
}

// Shared with the cards' painting. Without a picture it draws a centred icon: the broken one on
// failure, else the plain image icon for a preview still on its way.
void paintClipPreview(QPainter& painter, const QRectF& area, const QPixmap& picture, bool broken) {
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (broken || picture.isNull()) {
        // At most 40 px, and 60 % of the shorter side in small areas: 48 × 48 gives 28.8.
        const qreal side = std::min<qreal>(40, std::min(area.width(), area.height()) * 0.6);
        const QRectF icon(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        paintGlassIcon(painter, broken ? GlassIcon::BrokenImage : GlassIcon::Image, icon,
                       QColor(0x9A, 0xA1, 0xB8));
        painter.restore();
        return;
    }
    const QSizeF fitted = QSizeF(picture.size()).scaled(area.size(), Qt::KeepAspectRatio);
    // Both sides scale alike, so comparing widths is enough: 100 × 50 in an area of 332 × 138
    // would fit as 276 × 138 but is drawn at 100 × 50, while 512 × 384 shrinks to 184 × 138.
    const QSizeF shown = fitted.width() > picture.width() ? QSizeF(picture.size()) : fitted;
    const QRectF target(area.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    QPainterPath clip;
    clip.addRoundedRect(target, 8, 8);
    painter.setClipPath(clip);
    painter.drawPixmap(target, picture, QRectF(picture.rect()));
    painter.restore();
}

// While a new preview is pending, picture_ may still hold the previous one, which is then drawn
// instead of the placeholder.
void ClipPreviewImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintClipPreview(painter, rect(), picture_, status_ == Status::Broken);
}

}  // namespace quilp
