/*
 * Draws clips as tiles in a horizontal row and builds only the tiles near the visible stretch.
 * QuickStrip keeps one slot per clip, null while no tile exists; layoutTiles fills, places and
 * empties the slots as the view moves. While the strip is hidden it only remembers the view, and
 * showEvent builds the tiles from that. A click on a tile travels as an index through the strip's
 * activated signal, whereas the header buttons call their action directly with the tile's clip.
 */
#include "library/quick_tile.h"

#include "library/clip_preview.h"
#include "library/clip_text.h"
#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include "common/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kRadius = 16;
// Shared by the header widget's fixed height and the coloured band in paintEvent, which must line
// up.
constexpr int kHeaderHeight = 36;
constexpr int kTextLines = 7;

QToolButton* headerButton(GlassIcon icon, const QString& tip, const QString& name,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glassIcon(icon, Qt::white, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

// Later, because the tile may be the one whose click is being handled.
void discard(QuickTile*& tile) {
    // Works on the slot itself by reference, so the slot reads as empty at once although the
    // widget lives until the event loop runs. Hiding it keeps the old tile from being seen until
    // then.
    if (tile != nullptr) {
        tile->hide();
        tile->deleteLater();
        tile = nullptr;
    }
}

}  // namespace

// Whatever is neither an image nor a link gets the last colour, plain text included.
QColor QuickTile::kindColour(const QString& kind) {
    if (kind == ClipKind::image) {
        return QColor(0xBA, 0x63, 0xB9);
    }
    if (kind == ClipKind::link) {
        return QColor(0x16, 0xAA, 0x81);
    }
    return QColor(0x62, 0x73, 0xDB);
}

// Builds the frame only: the body has no content widget until the first setClip, which also
// decides which header buttons are visible.
QuickTile::QuickTile(ThumbnailCache& thumbnails, const QuickTileActions& actions, QWidget* parent)
    : QFrame(parent), thumbnails_(thumbnails), actions_(actions) {
    setObjectName(QStringLiteral("quickTile"));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the tile when the pointer enters or leaves, which the underMouse test in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 6, 0);
    headerRow->setSpacing(6);
    kindIcon_ = new QLabel(header);
    kindLabel_ = new QLabel(header);
    kindLabel_->setObjectName(QStringLiteral("tileKind"));
    kindLabel_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    star_ = new QLabel(header);
    star_->setObjectName(QStringLiteral("tileFavorite"));
    star_->setPixmap(glassIcon(GlassIcon::StarFilled, QColor(0xFF, 0xE0, 0x8A), 16).pixmap(16, 16));
    translate_ = headerButton(GlassIcon::Translate, QStringLiteral("翻译"),
                              QStringLiteral("tileTranslate"), header);
    pin_ =
        headerButton(GlassIcon::Pin, QStringLiteral("钉住图片"), QStringLiteral("tilePin"), header);
    // Reads clip_ at the time of the click, so a tile reused for another clip acts on the one it
    // shows now. The button takes the mouse press itself, so the tile is not activated as well.
    connect(translate_, &QToolButton::clicked, this, [this] {
        if (actions_.translate) {
            actions_.translate(clip_);
        }
    });
    connect(pin_, &QToolButton::clicked, this, [this] {
        if (actions_.pin) {
            actions_.pin(clip_);
        }
    });
    headerRow->addWidget(kindIcon_);
    headerRow->addWidget(kindLabel_);
    headerRow->addWidget(star_);
    headerRow->addStretch(1);
    headerRow->addWidget(translate_);
    headerRow->addWidget(pin_);
    layout->addWidget(header);

    auto* body = new QWidget(this);
    body_ = new QVBoxLayout(body);
    body_->setContentsMargins(14, 10, 14, 0);
    body_->setSpacing(0);
    layout->addWidget(body, 1);

    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("tileTime"));
    time_->setContentsMargins(14, 4, 14, 10);
    QPalette muted = time_->palette();
    muted.setColor(QPalette::WindowText, glass::kMutedText);
    time_->setPalette(muted);
    QFont small = time_->font();
    small.setPixelSize(12);
    time_->setFont(small);
    layout->addWidget(time_);
}

void QuickTile::setClip(const Clip& clip, int index) {
    // Compared before clip_ is overwritten. A missing content widget counts as a change, so the
    // first call always builds one.
    const bool kindChanged = clip.kind != clip_.kind || content_ == nullptr;
    clip_ = clip;
    index_ = index;
    const bool image = clip.kind == ClipKind::image;
    kindIcon_->setPixmap(glassIcon(image                         ? GlassIcon::Image
                                   : clip.kind == ClipKind::link ? GlassIcon::Link
                                                                 : GlassIcon::Text,
                                   Qt::white, 18)
                             .pixmap(18, 18));
    kindLabel_->setText(clipKindLabel(clip.kind));
    star_->setVisible(clip.favorite);
    translate_->setVisible(static_cast<bool>(actions_.translate));
    // Pinning needs both an image and a callback; the callback is empty while the module is off.
    pin_->setVisible(image && static_cast<bool>(actions_.pin));
    time_->setText(formatLocalTime(clip.updatedAt));
    if (kindChanged) {
        rebuildContent();
    } else if (preview_ != nullptr) {
        // With the kind unchanged, the existing widget takes the new data, which spares a rebuild
        // at each list refresh.
        preview_->setClip(clip);
    } else if (text_ != nullptr) {
        text_->setText(previewText(clip.text));
    }
}

// Both preview_ and text_ are aliases of content_ and at most one is set. They are cleared with
// the delete so that setClip never follows a pointer to the old widget; deleting the widget also
// removes it from the layout.
void QuickTile::rebuildContent() {
    delete content_;
    preview_ = nullptr;
    text_ = nullptr;
    if (clip_.kind == ClipKind::image) {
        preview_ = new ClipPreviewImage(thumbnails_, clip_);
        content_ = preview_;
    } else {
        text_ = new ClipTextView(kTextLines);
        text_->setText(previewText(clip_.text));
        content_ = text_;
    }
    // Clicks on the content belong to the tile.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    body_->addWidget(content_);
}

void QuickTile::setSelected(bool selected) {
    // layoutTiles calls this for every wanted tile on each scroll step, so only a real change may
    // cost a repaint.
    if (selected != selected_) {
        selected_ = selected;
        update();
    }
}

void QuickTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the 2-pixel selection pen, which is centred on the outline.
    // In a tile 100 wide the box runs from 1 to 99 and the pen covers 0 to 2 and 98 to 100.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);

    painter.fillPath(shape, glass::white(underMouse() ? 84 : 74));
    painter.save();
    // The clip rounds the upper corners of the square header band. It is restored before the
    // border is drawn, as it would cut off the outer half of the selection line.
    painter.setClipPath(shape);
    // The box starts at 1, so a band of 36 - 1 = 35 ends at 36, level with the bottom of the
    // header widget.
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), kHeaderHeight - 1),
                     glass::withOpacity(kindColour(clip_.kind), 82));
    painter.restore();

    if (selected_) {
        painter.setPen(QPen(glass::kSelection, 2));
        painter.drawRoundedRect(box, kRadius, kRadius);
    } else {
        painter.setPen(QPen(glass::white(85), 1));
        // The extra half pixel places the 1-pixel line just inside the box, covering 1 to 2, where
        // it stays sharp.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
}

void QuickTile::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void QuickTile::mouseReleaseEvent(QMouseEvent* event) {
    // Counts as a click only when the left button went down on this tile and comes up within it;
    // dragging off before release cancels it.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click) {
        Q_EMIT activated(index_);
    }
}

QuickStrip::QuickStrip(ThumbnailCache& thumbnails, QWidget* parent)
    : QWidget(parent), thumbnails_(thumbnails) {
    setObjectName(QStringLiteral("quickStripContent"));
}

// Existing tiles are dropped and built again, because a tile settles the visibility of its
// translate and pin buttons when it is given a clip.
void QuickStrip::setActions(const QuickTileActions& actions) {
    actions_ = actions;
    for (QuickTile*& tile : tiles_) {
        discard(tile);
    }
    layoutTiles(viewLeft_, viewWidth_, height());
}

void QuickStrip::setClips(const QList<Clip>& clips) {
    clips_ = clips;
    // Tiles are reused by position; those past the new end go.
    for (qsizetype i = clips.size(); i < tiles_.size(); ++i) {
        discard(tiles_[i]);
    }
    tiles_.resize(clips.size(), nullptr);
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        if (tiles_.at(i) != nullptr) {
            tiles_.at(i)->setClip(clips.at(i), static_cast<int>(i));
        }
    }
    // The last tile has no gap after it, so three clips need 2 * kPadding + 3 * kExtent -
    // kSpacing.
    const int width = clips.isEmpty()
                          ? 0
                          : 2 * kPadding + static_cast<int>(clips.size()) * QuickTile::kExtent -
                                QuickTile::kSpacing;
    // A narrower strip can force the scroll bar back, which calls layoutTiles from within this
    // resize. The clips and the slots must therefore already agree in length here.
    resize(width, height());
    layoutTiles(viewLeft_, viewWidth_, height());
}

// Clips without a tile need nothing now: layoutTiles applies the remembered index when it builds
// theirs.
void QuickStrip::setSelected(int index) {
    selected_ = index;
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        if (tiles_.at(i) != nullptr) {
            tiles_.at(i)->setSelected(i == index);
        }
    }
}

// Layout calls made while hidden have only stored the view, so the tiles are built here.
void QuickStrip::showEvent(QShowEvent*) {
    layoutTiles(viewLeft_, viewWidth_, height());
}

// Null means either an index out of range or a clip whose tile is not built at present.
QuickTile* QuickStrip::tileAt(int index) const {
    return index >= 0 && index < tiles_.size() ? tiles_.at(index) : nullptr;
}

void QuickStrip::layoutTiles(int left, int width, int height) {
    // Stored before the visibility check, as showEvent and setClips lay out again from these
    // values.
    viewLeft_ = left;
    viewWidth_ = width;
    if (height != this->height()) {
        resize(this->width(), height);
    }
    // The bar lives hidden with the normal window, which lists far more often than the bar
    // shows: building tiles nobody sees cost the list's arrival several ms.
    if (!isVisible()) {
        return;
    }
    // One spare tile on each side keeps short scrolls from showing blank space.
    const int first = std::max(0, (left - kPadding) / QuickTile::kExtent - 1);
    const int last = std::min(static_cast<int>(clips_.size()) - 1,
                              (left + width - kPadding) / QuickTile::kExtent + 1);
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        const bool wanted = i >= first && i <= last;
        QuickTile*& tile = tiles_[i];
        if (!wanted) {
            discard(tile);
            continue;
        }
        if (tile == nullptr) {
            tile = new QuickTile(thumbnails_, actions_, this);
            tile->setClip(clips_.at(i), static_cast<int>(i));
            // Connected only on creation; connecting on every pass would report one click several
            // times.
            connect(tile, &QuickTile::activated, this, &QuickStrip::activated);
        }
        tile->setSelected(i == selected_);
        // Leaves 4 pixels above and 6 below: at a height of 200 the tile runs from 4 to 194. The
        // lower limit of 0 prevents a negative height while the strip is still very low.
        tile->setGeometry(kPadding + static_cast<int>(i) * QuickTile::kExtent, 4, QuickTile::kWidth,
                          std::max(0, height - 10));
        tile->show();
    }
}

}  // namespace quilp
