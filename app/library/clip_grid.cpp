/*
 * Paints clip records as a scrolling grid of cards and turns pointer and keyboard input into
 * request signals. Positions are computed on demand: relayout derives columns and scroll range
 * from the viewport, cellRect maps a row to its place, and rowAt maps a point back, so painting,
 * hover, tooltips and clicks use the same geometry. Hover and press are held as row numbers, the
 * keyboard's card as a record id, so it follows its record when rows move. Painting pulls text and
 * pictures through contentOf, which fills the caches as cards come into view; a picture that
 * arrives later goes through applyPicture and repaints one card.
 */
#include "library/clip_grid.h"

#include "library/clip_list_model.h"
#include "library/clip_text.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace quilp {

namespace {

// The distance from the top of one line of cards to the next: 246 + 14 = 260.
constexpr int kRowPitch = ClipCardLayout::kHeight + ClipGrid::kGap;
// Entries go into the QCache with its default cost of 1, so this limit counts wrapped texts, not
// bytes.
constexpr int kTextCacheEntries = 256;

}  // namespace

ClipGrid::ClipGrid(ClipListModel& model, ThumbnailCache& thumbnails, QWidget* parent)
    : QAbstractScrollArea(parent)
    , model_(model)
    , thumbnails_(thumbnails)
    , lines_(kTextCacheEntries) {
    setObjectName(QStringLiteral("cardGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // work.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(48);

    const auto changed = [this] {
        modelChanged();
    };
    connect(&model_, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&model_, &QAbstractItemModel::rowsMoved, this, changed);
    connect(&model_, &QAbstractItemModel::modelReset, this, changed);
    // Changed data leaves the number of rows alone, so no relayout is needed. Repainting is enough
    // to refresh a picture too, because contentOf compares the picture key each time.
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last) {
                for (int row = first.row(); row <= last.row(); ++row) {
                    updateRow(row);
                }
            });
    relayout();
}

void ClipGrid::setModules(CardModules modules) {
    if (modules.translation == modules_.translation && modules.screenshot == modules_.screenshot) {
        return;
    }
    modules_ = modules;
    // A button the change kept keeps the keyboard focus; only a removed one hands it to the card.
    const int row = currentRow();
    if (row < 0 || !layoutOf(row).parts().contains(focusPart_)) {
        focusPart_ = CardPart::Card;
    }
    viewport()->update();
}

// Must run whenever the width or the row count changes. Columns and card width are set before the
// scroll range, because a smaller range can move the scroll value and so call scrollContentsBy,
// which already hit-tests with them.
void ClipGrid::relayout() {
    const int width = std::max(1, viewport()->width());
    // The fewest columns that keep each card at most the widest a card may be.
    const int pitch = ClipCardLayout::kMaxWidth + kGap;
    // Rounds up: a width of 1000 gives (1000 + 14 + 373) / 374 = 3 columns, and cards of (1000 -
    // 28) / 3 = 324. Two columns would make them 493 wide, over the limit of 360.
    columns_ = std::max(1, (width + kGap + pitch - 1) / pitch);
    cardWidth_ = std::max(1, (width - (columns_ - 1) * kGap) / columns_);
    const int count = model_.rowCount();
    const int rows = (count + columns_ - 1) / columns_;
    // Each line counts a full pitch, so the gap below the last one is taken off again. Ten cards
    // in 3 columns make 4 lines: 8 + 4 * 260 - 14 = 1034.
    const int content = rows == 0 ? 0 : 2 * kPadding + rows * kRowPitch - kGap;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

void ClipGrid::modelChanged() {
    relayout();
    // The current card is found again by id, so it survives moves and resets as long as its record
    // is still listed.
    if (model_.rowOf(currentId_) < 0) {
        currentId_.clear();
    }
    // Pictures of records no longer listed are let go.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (model_.rowOf(it.key()) < 0) {
            pictureOrder_.removeOne(it.key());
            it = pictures_.erase(it);
        } else {
            ++it;
        }
    }
    // Row numbers from before the change may now mean other records, so the hover is forgotten
    // rather than compared with the new one.
    hoverRow_ = -1;
    hoverPart_ = CardPart::None;
    if (isVisible()) {
        // The card under the pointer may be another one now.
        setHover(viewport()->mapFromGlobal(QCursor::pos()));
        viewport()->update();
    }
}

QRect ClipGrid::cellRect(int row) const {
    if (row < 0 || row >= model_.rowCount()) {
        return {};
    }
    const int column = row % columns_;
    const int line = row / columns_;
    return {column * (cardWidth_ + kGap),
            kPadding + line * kRowPitch - verticalScrollBar()->value(), cardWidth_,
            ClipCardLayout::kHeight};
}

ClipCardLayout ClipGrid::layoutOf(int row) const {
    return ClipCardLayout(model_.clipAt(row), cellRect(row), modules_);
}

QRect ClipGrid::partRect(int row, CardPart part) const {
    if (row < 0 || row >= model_.rowCount()) {
        return {};
    }
    return layoutOf(row).rectOf(part);
}

int ClipGrid::rowAt(const QPoint& point) const {
    if (point.x() < 0 || point.y() < 0) {
        return -1;
    }
    const int column = point.x() / (cardWidth_ + kGap);
    const int y = point.y() + verticalScrollBar()->value() - kPadding;
    // The test for y < 0 has to be explicit: in the top padding y may be -2, and both -2 / 260 = 0
    // and -2 % 260 = -2 would pass for the first line.
    if (column >= columns_ || point.x() - column * (cardWidth_ + kGap) >= cardWidth_ || y < 0 ||
        y % kRowPitch >= ClipCardLayout::kHeight) {
        return -1;
    }
    const int row = (y / kRowPitch) * columns_ + column;
    return row < model_.rowCount() ? row : -1;
}

QString ClipGrid::toolTipAt(const QPoint& point) const {
    const int row = rowAt(point);
    return row < 0 ? QString() : cardPartTip(layoutOf(row).partAt(point), model_.clipAt(row));
}

// Searches the model by id on each call, so the answer stays right after rows have moved; -1 means
// no current card.
int ClipGrid::currentRow() const {
    return currentId_.isEmpty() ? -1 : model_.rowOf(currentId_);
}

void ClipGrid::setCurrentRow(int row) {
    moveCurrent(row);
}

// Looks up without inserting, so asking about a card that has not been painted neither starts a
// request nor adds an entry.
CardContent::Preview ClipGrid::previewOf(const QString& id) const {
    const auto it = pictures_.constFind(id);
    return it == pictures_.cend() ? CardContent::Preview::Pending : it->status;
}

void ClipGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int count = model_.rowCount();
    if (count == 0) {
        return;
    }
    const QRect dirty = event->rect();
    const int scroll = verticalScrollBar()->value();
    // Only the lines touched by the dirty rectangle are visited, so the cost of a paint does not
    // grow with the number of records.
    const int firstLine = std::max(0, (dirty.top() + scroll - kPadding) / kRowPitch);
    const int lastLine = std::max(0, (dirty.bottom() + scroll - kPadding) / kRowPitch);
    // Without the focus no card is painted as current, though currentId_ is kept for when the
    // focus returns.
    const int current = hasFocus() ? currentRow() : -1;
    for (int row = firstLine * columns_; row < std::min(count, (lastLine + 1) * columns_); ++row) {
        const QRect cell = cellRect(row);
        if (!cell.intersects(dirty)) {
            continue;
        }
        const Clip& clip = model_.clipAt(row);
        const ClipCardLayout layout(clip, cell, modules_);
        CardState state;
        state.hovered = row == hoverRow_;
        state.hoverPart = row == hoverRow_ ? hoverPart_ : CardPart::None;
        state.pressedPart = row == pressedRow_ ? pressedPart_ : CardPart::None;
        state.current = row == current;
        state.focusPart = focusPart_;
        paintClipCard(painter, layout, clip, state, contentOf(clip, layout), font());
    }
}

CardContent ClipGrid::contentOf(const Clip& clip, const ClipCardLayout& layout) {
    CardContent content;
    if (clip.kind != ClipKind::image) {
        // The width is part of the key because the wrapping depends on it: after a resize the text
        // is wrapped anew, and lines for old widths age out of the cache.
        const QString key = clip.id + u':' + QString::number(layout.content().width());
        if (const QStringList* cached = lines_.object(key)) {
            content.lines = *cached;
        } else {
            content.lines = wrapClipText(previewText(clip.text), font(), layout.content().width(),
                                         ClipCardLayout::kTextLines);
            // QCache takes ownership of the new list, so it gets a copy of its own.
            lines_.insert(key, new QStringList(content.lines));
        }
        return content;
    }
    // Creates an empty entry on first sight; its empty key differs from the real one and so
    // triggers the request. The reference stays valid through requestPicture, since that inserts
    // nothing into the hash.
    Picture& picture = pictures_[clip.id];
    pictureOrder_.removeOne(clip.id);
    pictureOrder_.append(clip.id);
    if (picture.key != ThumbnailCache::keyOf(clip)) {
        requestPicture(clip, picture);
    }
    content.preview = picture.status;
    content.picture = picture.pixmap;
    // Eviction comes after the last use of picture, since removing from the hash may invalidate
    // the reference. The card just painted stands at the end of the order and is not the one
    // dropped.
    while (pictureOrder_.size() > kPictures) {
        pictures_.remove(pictureOrder_.takeFirst());
    }
    return content;
}

void ClipGrid::requestPicture(const Clip& clip, Picture& picture) {
    // The previous picture of this card stays until the new one is ready.
    picture.key = ThumbnailCache::keyOf(clip);
    picture.status = CardContent::Preview::Pending;
    const ThumbnailCache::Preview preview = thumbnails_.get(clip);
    if (preview.isFinished()) {
        // This runs inside a paint, and contentOf reads the entry right afterwards, so another
        // repaint would be wasted.
        applyPicture(clip.id, picture.key, preview, false);
        return;
    }
    // then() is not const, so it needs a copy, which shares the same computation. The callback
    // takes the future rather than its value, so it also runs after a failure, and the context
    // object ties it to this widget's lifetime and thread.
    auto watched = preview;
    watched.then(this,
                 [this, id = clip.id, key = picture.key](const ThumbnailCache::Preview& done) {
                     applyPicture(id, key, done, true);
                 });
}

void ClipGrid::applyPicture(const QString& id, const QString& key,
                            const ThumbnailCache::Preview& preview, bool repaint) {
    const auto it = pictures_.find(id);
    if (it == pictures_.end() || it->key != key) {
        return;  // evicted or replaced meanwhile
    }
    QPixmap pixmap;
    try {
        // result() rethrows the error of a failed computation. That, an empty result and bytes
        // that do not load as PNG all leave the pixmap null and end as Broken.
        const std::optional<QByteArray> png = preview.result();
        if (png) {
            pixmap.loadFromData(*png, "PNG");
        }
    } catch (...) {
        pixmap = QPixmap();
    }
    it->pixmap = pixmap;
    it->status = pixmap.isNull() ? CardContent::Preview::Broken : CardContent::Preview::Shown;
    if (repaint) {
        updateRow(model_.rowOf(id));
    }
}

// cellRect is empty for rows that do not exist, so callers may pass -1 or an outdated row.
void ClipGrid::updateRow(int row) {
    const QRect cell = cellRect(row);
    if (!cell.isEmpty()) {
        viewport()->update(cell);
    }
}

void ClipGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    const int row = currentRow();
    if (row >= 0 && hasFocus()) {
        // A new column count moves cards to other lines, which could carry the keyboard's card out
        // of view.
        ensureVisible(row);
    }
}

void ClipGrid::scrollContentsBy(int, int) {
    // The cards move under a pointer that may be standing still, so no mouse event would refresh
    // the hover.
    setHover(viewport()->mapFromGlobal(QCursor::pos()));
    viewport()->update();
}

// Keeps the hovered row and part in step with the pointer and repaints just the card left and the
// card entered. The point may lie outside the viewport, as it can when it comes from the global
// cursor position; that counts as no card.
void ClipGrid::setHover(const QPoint& point) {
    const int row = viewport()->rect().contains(point) ? rowAt(point) : -1;
    const CardPart part = row < 0 ? CardPart::None : layoutOf(row).partAt(point);
    if (row == hoverRow_ && part == hoverPart_) {
        return;
    }
    updateRow(hoverRow_);
    hoverRow_ = row;
    hoverPart_ = part;
    updateRow(hoverRow_);
    if (row >= 0) {
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void ClipGrid::mouseMoveEvent(QMouseEvent* event) {
    setHover(event->position().toPoint());
}

void ClipGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Refreshing the hover first makes the press refer to what lies under this event's position,
    // not to the last move.
    setHover(event->position().toPoint());
    pressedRow_ = hoverRow_;
    pressedPart_ = hoverPart_;
    if (pressedRow_ >= 0) {
        currentId_ = model_.clipAt(pressedRow_).id;
        focusPart_ = CardPart::Card;
    }
    updateRow(pressedRow_);
}

void ClipGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setHover(event->position().toPoint());
    // The pressed state is cleared before activating, so receivers of the signal find the press
    // already over. Only a release on the part that was pressed counts: pressing Pin and letting
    // go elsewhere on the card does nothing.
    const int row = std::exchange(pressedRow_, -1);
    const CardPart part = std::exchange(pressedPart_, CardPart::None);
    updateRow(row);
    if (row >= 0 && row == hoverRow_ && part == hoverPart_) {
        activate(row, part);
    }
}

void ClipGrid::activate(int row, CardPart part) {
    // Also catches Enter, Space or Delete without a current card, where the row is -1.
    if (row < 0 || row >= model_.rowCount()) {
        return;
    }
    // A copy: the signal's receiver may change the model before it is done with the record.
    const Clip clip = model_.clipAt(row);
    switch (part) {
        case CardPart::Card:
            Q_EMIT copyRequested(clip);
            break;
        case CardPart::Favorite:
            Q_EMIT favoriteRequested(clip);
            break;
        case CardPart::Remove:
            Q_EMIT removeRequested(clip);
            break;
        case CardPart::Translate:
            Q_EMIT translateRequested(clip);
            break;
        case CardPart::Pin:
            Q_EMIT pinRequested(clip);
            break;
        case CardPart::None:
            break;
    }
}

void ClipGrid::moveCurrent(int row) {
    const int count = model_.rowCount();
    if (count == 0) {
        return;
    }
    // Callers may overshoot at either end: Page Up from row 2 by 6 cards asks for -4 and lands on
    // 0.
    row = std::clamp(row, 0, count - 1);
    updateRow(currentRow());
    currentId_ = model_.clipAt(row).id;
    focusPart_ = CardPart::Card;
    // Scrolling comes before updateRow, whose cell depends on the scroll value.
    ensureVisible(row);
    updateRow(row);
}

void ClipGrid::ensureVisible(int row) {
    const QRect cell = cellRect(row);
    if (cell.isEmpty()) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (cell.top() < 0) {
        // Leaves kPadding above the card: at scroll value 300 a top of -40 gives 300 - 40 - 4 =
        // 256, and the card then starts at 4.
        bar->setValue(bar->value() + cell.top() - kPadding);
    } else if (cell.bottom() >= viewport()->height()) {
        // QRect::bottom() is the last pixel inside, hence the + 1. In a view 600 high, a bottom of
        // 700 scrolls by 105 to 595, leaving 4 free pixels below.
        bar->setValue(bar->value() + cell.bottom() - viewport()->height() + 1 + kPadding);
    }
}

void ClipGrid::keyPressEvent(QKeyEvent* event) {
    const int count = model_.rowCount();
    const int row = currentRow();
    // Page keys move by whole lines in view, at least one: a height of 600 holds 600 / 260 = 2
    // lines, so 6 cards with 3 columns.
    const int visibleLines = std::max(1, viewport()->height() / kRowPitch);
    switch (event->key()) {
        case Qt::Key_Left:
            moveCurrent(row < 0 ? 0 : row - 1);
            break;
        case Qt::Key_Right:
            moveCurrent(row < 0 ? 0 : row + 1);
            break;
        case Qt::Key_Up:
            // Moving up from the first line stays put instead of jumping to the first card.
            moveCurrent(row < 0 ? 0 : (row >= columns_ ? row - columns_ : row));
            break;
        case Qt::Key_Down:
            // Stays put when there is no card directly below: with 10 cards in 3 columns, row 7
            // would lead to 10, which does not exist.
            moveCurrent(row < 0 ? 0 : (row + columns_ < count ? row + columns_ : row));
            break;
        case Qt::Key_PageUp:
            moveCurrent(row < 0 ? 0 : row - visibleLines * columns_);
            break;
        case Qt::Key_PageDown:
            moveCurrent(row < 0 ? 0 : row + visibleLines * columns_);
            break;
        case Qt::Key_Home:
            moveCurrent(0);
            break;
        case Qt::Key_End:
            moveCurrent(count - 1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            activate(row, focusPart_);
            break;
        case Qt::Key_Delete:
            activate(row, CardPart::Remove);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void ClipGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (currentRow() < 0 && model_.rowCount() > 0) {
        // The first card in view, so that focusing does not jump the list.
        const int first = rowAt(QPoint(0, kPadding));
        // Set without scrolling. rowAt gives -1 when the point falls into a gap between lines; max
        // turns that into a valid index.
        currentId_ = model_.clipAt(std::max(0, first)).id;
    }
    focusPart_ = CardPart::Card;
    const int row = currentRow();
    if (row >= 0 && event->reason() == Qt::BacktabFocusReason) {
        // Coming in backwards starts at the last button, so Shift+Tab walks the card in reverse.
        focusPart_ = layoutOf(row).parts().constLast();
    }
    updateRow(row);
}

void ClipGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    updateRow(currentRow());
}

// Tab first walks the parts of the current card, and the focus leaves the grid only past either
// end. From Card at index 0, Shift+Tab leads to -1 and goes to the base class.
bool ClipGrid::focusNextPrevChild(bool next) {
    const int row = currentRow();
    if (hasFocus() && row >= 0) {
        const QList<CardPart> parts = layoutOf(row).parts();
        const qsizetype at = parts.indexOf(focusPart_);
        const qsizetype to = at + (next ? 1 : -1);
        // A focusPart_ missing from the list gives at = -1; without this test, Tab would take that
        // for a step to index 0.
        if (at >= 0 && to >= 0 && to < parts.size()) {
            focusPart_ = parts.at(to);
            updateRow(row);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool ClipGrid::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const QString tip = toolTipAt(help->pos());
            if (tip.isEmpty()) {
                QToolTip::hideText();
                event->ignore();
            } else {
                const int row = rowAt(help->pos());
                // With the part's rectangle given, Qt hides the tip once the pointer leaves that
                // part. A tip that is not empty implies a valid row, so layoutOf may be called.
                QToolTip::showText(help->globalPos(), tip, viewport(),
                                   layoutOf(row).rectOf(layoutOf(row).partAt(help->pos())));
            }
            return true;
        }
        case QEvent::Leave:
            // A point outside the viewport clears the hover; the base class still gets the event.
            setHover(QPoint(-1, -1));
            break;
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace quilp
