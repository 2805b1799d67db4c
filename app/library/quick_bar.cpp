/*
 * Narrows the clip list by search text and favourites switch into visible_, the list that the
 * selection index, the tiles and the footer count refer to. Keys, wheel turns and tile clicks end
 * in a selection move, a pick or a change of the hidden scroll bar's value. Each such value change
 * passes through layoutStrip, which tells the strip which stretch is in view so it can build tiles
 * there. A pick runs as a detached coroutine that may outlive the widget; busy_ stays set until it
 * ends, so a second pick cannot overlap it.
 */
#include "library/quick_bar.h"

#include "library/clip_preview.h"
#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include "common/async.h"
#include "common/errors.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quilp {

namespace {

QToolButton* barButton(GlassIcon icon, const QString& tip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glassIcon(icon, glass::kText, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // The bar keeps the keyboard focus; its keys reach every button's action.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString footerText(qsizetype count) {
    return QStringLiteral("%1 条 · 左右键选择 · Enter 复制并收起 · Esc 隐藏").arg(count);
}

}  // namespace

// The button lambdas look into actions_ at the moment of the click, so callbacks replaced later by
// setActions work without reconnecting. The strip is handed its own translate and pin callbacks
// and has to be told separately.
QuickBar::QuickBar(ThumbnailCache& thumbnails, QuickBarActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("quickBar"));
    setFocusPolicy(Qt::StrongFocus);

    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* logo = new QLabel(top);
    logo->setPixmap(glassIcon(GlassIcon::Logo, glass::kSeed, 26).pixmap(26, 26));
    auto* title = new QLabel(QStringLiteral("Quilp"), top);
    title->setObjectName(QStringLiteral("quickTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    title->setFont(bold);
    search_ = new QLineEdit(top);
    search_->setObjectName(QStringLiteral("quickSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索记录"));
    search_->setClearButtonEnabled(true);
    search_->addAction(glassIcon(GlassIcon::Search, glass::kMutedText, 18),
                       QLineEdit::LeadingPosition);
    // The filter sees the search box's keys before the line edit does, so Enter, Escape, Up and
    // Down can act on the bar while the user is typing.
    search_->installEventFilter(this);
    favorites_ =
        barButton(GlassIcon::Star, QStringLiteral("收藏"), QStringLiteral("quickFavorites"), top);
    auto* normal = barButton(GlassIcon::Window, QStringLiteral("普通窗口"),
                             QStringLiteral("quickNormalWindow"), top);
    auto* hide =
        barButton(GlassIcon::Hide, QStringLiteral("隐藏"), QStringLiteral("quickHide"), top);
    row->addWidget(logo);
    row->addWidget(title);
    row->addSpacing(10);
    row->addWidget(search_, 1);
    row->addSpacing(4);
    row->addWidget(favorites_);
    row->addWidget(normal);
    row->addWidget(hide);
    connect(favorites_, &QToolButton::clicked, this, &QuickBar::toggleFavorites);
    connect(normal, &QToolButton::clicked, this, [this] {
        if (actions_.showNormal) {
            actions_.showNormal();
        }
    });
    connect(hide, &QToolButton::clicked, this, [this] {
        if (actions_.hide) {
            actions_.hide();
        }
    });
    // The old index means nothing in a newly filtered list, so each edit of the search goes back
    // to the first tile.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        selected_ = 0;
        updateVisible();
        resetScroll();
    });

    strip_ = new QScrollArea;
    strip_->setObjectName(QStringLiteral("quickStrip"));
    strip_->setFrameShape(QFrame::NoFrame);
    // The bar is hidden but still holds the scroll position: the wheel, the animation and
    // resetScroll all work by setting its value.
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFocusPolicy(Qt::NoFocus);
    // The strip sets its own width from the number of clips, and the scroll range follows from
    // that; a resizable scroll area would override it.
    strip_->setWidgetResizable(false);
    tiles_ = new QuickStrip(thumbnails, strip_);
    tiles_->setActions({actions_.translate, actions_.pin});
    strip_->setWidget(tiles_);
    // Wheel and resize events over the strip arrive at the viewport, not at this widget.
    strip_->viewport()->installEventFilter(this);
    connect(strip_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &QuickBar::layoutStrip);
    connect(tiles_, &QuickStrip::activated, this, [this](int index) {
        if (!busy_) {
            pick(index);
        }
    });
    // The animation writes the scroll bar's value property, so every frame also emits valueChanged
    // and brings in the tiles that come into view.
    scrollAnimation_ = new QPropertyAnimation(strip_->horizontalScrollBar(), "value", this);
    scrollAnimation_->setDuration(120);
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);

    empty_ = new QLabel(QStringLiteral("暂无匹配的记录"));
    empty_->setObjectName(QStringLiteral("quickEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    QPalette muted = empty_->palette();
    muted.setColor(QPalette::WindowText, glass::kMutedText);
    empty_->setPalette(muted);

    pages_ = new QStackedWidget;
    pages_->addWidget(strip_);
    pages_->addWidget(empty_);

    footer_ = new QLabel;
    footer_->setObjectName(QStringLiteral("quickFooter"));
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setPalette(muted);
    QFont small = footer_->font();
    small.setPixelSize(12);
    footer_->setFont(small);
    footer_->setContentsMargins(0, 0, 0, 8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new GlassPanel(top, 18, QMargins(14, 3, 14, 3), 12, this));
    layout->addWidget(pages_, 1);
    layout->addWidget(footer_);

    // Has to come last, since it uses the strip, the pages and the footer built above. With no
    // clips yet it shows the placeholder and a count of 0.
    updateVisible();
}

void QuickBar::setClips(const QList<Clip>& clips) {
    if (sameClipMetadata(clips_, clips)) {
        return;
    }
    // Worked out before clips_ is overwritten. When the first id goes from 7 to 8, a new record
    // leads the list and the strip returns to its start; a change further down leaves the scroll
    // position alone. The comparison uses the whole list, not the filtered one.
    const bool newHead =
        !clips_.isEmpty() && !clips.isEmpty() && clips_.first().id != clips.first().id;
    clips_ = clips;
    updateVisible();
    if (newHead) {
        resetScroll();
    }
}

void QuickBar::setActions(QuickBarActions actions) {
    actions_ = std::move(actions);
    tiles_->setActions({actions_.translate, actions_.pin});
}

// Clamps to the visible list: a stored 5 with three visible clips gives 2. An empty list also
// gives 0, which is then not a valid index, so callers must check for that; pick does so with its
// range test.
int QuickBar::selectedIndex() const {
    return visible_.isEmpty() ? 0 : std::clamp(selected_, 0, static_cast<int>(visible_.size()) - 1);
}

int QuickBar::scrollPosition() const {
    return strip_->horizontalScrollBar()->value();
}

bool QuickBar::isScrolling() const {
    return scrollAnimation_->state() == QAbstractAnimation::Running;
}

void QuickBar::updateVisible() {
    QList<Clip> visible;
    for (const Clip& clip : std::as_const(clips_)) {
        // Compared in place, no lowered copy: a record may hold 20 MiB.
        if ((!favoritesOnly_ || clip.favorite) &&
            (query_.isEmpty() || clip.text.contains(query_, Qt::CaseInsensitive))) {
            visible << clip;
        }
    }
    visible_ = visible;
    // Must follow the assignment to visible_, because selectedIndex clamps against the new list's
    // size.
    selected_ = selectedIndex();
    tiles_->setClips(visible_);
    tiles_->setSelected(selected_);
    pages_->setCurrentWidget(visible_.isEmpty() ? static_cast<QWidget*>(empty_) : strip_);
    footer_->setText(footerText(visible_.size()));
    layoutStrip();
}

// Passes the viewport's position and size to the strip. It runs after scrolling, resizing and
// every change of the visible clips, since each of these can change which tiles are needed.
void QuickBar::layoutStrip() {
    const QWidget* viewport = strip_->viewport();
    tiles_->layoutTiles(strip_->horizontalScrollBar()->value(), viewport->width(),
                        viewport->height());
}

void QuickBar::resetScroll() {
    selected_ = 0;
    tiles_->setSelected(0);
    // A running animation would overwrite the 0 with its next frame, so it is stopped first.
    scrollAnimation_->stop();
    strip_->horizontalScrollBar()->setValue(0);
    // Once more after the strip has taken its new width.
    QTimer::singleShot(0, this, [this] {
        // If the user has pressed an arrow key in the meantime, the new animation is left to
        // finish. Passing this as the context drops the call when the bar is destroyed first.
        if (!isScrolling()) {
            strip_->horizontalScrollBar()->setValue(0);
        }
    });
}

void QuickBar::move(int step) {
    if (visible_.isEmpty()) {
        return;
    }
    // The ends do not wrap: stepping left from the first tile or right from the last stays there.
    selected_ = std::clamp(selectedIndex() + step, 0, static_cast<int>(visible_.size()) - 1);
    tiles_->setSelected(selected_);
    QScrollBar* bar = strip_->horizontalScrollBar();
    // Scrolls the selected tile to the left edge even if it was already in view. Tile 3 starts at
    // kPadding + 3 * kExtent, so a target of 3 * kExtent leaves just the padding before it. Near
    // the end the target is limited to the bar's maximum.
    const int target = std::clamp(selected_ * QuickTile::kExtent, 0, bar->maximum());
    scrollAnimation_->stop();
    // Starting from the current value lets a held arrow key carry on smoothly from wherever the
    // interrupted animation had got to.
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

void QuickBar::pick(int index) {
    // The size test also covers Enter on an empty list, where selectedIndex gives 0.
    if (busy_ || index < 0 || index >= visible_.size() || !actions_.pick) {
        return;
    }
    busy_ = true;
    // The clip and the action are copied, so a list refresh or a setActions call during the pick
    // does not affect it.
    runDetached([self = QPointer<QuickBar>(this), action = actions_.pick,
                 clip = visible_.at(index)]() { return runPick(self, action, clip); });
}

// Static, with parameters taken by value, so that the coroutine owns all it needs across the
// suspension and never relies on this. The guarded pointer turns null when the bar is destroyed,
// so it is tested after the await on both paths.
QCoro::Task<> QuickBar::runPick(QPointer<QuickBar> self, std::function<QCoro::Task<>(Clip)> action,
                                Clip clip) {
    try {
        co_await action(std::move(clip));
    } catch (...) {
        if (self) {
            // Cleared before the signal, so a slot that reacts to the failure can already pick
            // again.
            self->busy_ = false;
            Q_EMIT self->pickFailed(describeError(std::current_exception()));
        }
        co_return;
    }
    // The bar lives on hidden with the window: the next time it opens, it starts at the first
    // tile.
    if (self) {
        self->resetScroll();
        self->busy_ = false;
    }
}

void QuickBar::toggleFavorites() {
    favoritesOnly_ = !favoritesOnly_;
    favorites_->setIcon(glassIcon(favoritesOnly_ ? GlassIcon::StarFilled : GlassIcon::Star,
                                  favoritesOnly_ ? QColor(0xE8, 0xA3, 0x17) : glass::kText, 20));
    // The tip names what the next click will do: while only favourites are shown, it offers all
    // records.
    const QString tip = favoritesOnly_ ? QStringLiteral("全部记录") : QStringLiteral("收藏");
    favorites_->setToolTip(tip);
    favorites_->setAccessibleName(tip);
    selected_ = 0;
    updateVisible();
    resetScroll();
    // Takes the focus back from the search box, so the arrow keys walk the tiles again.
    setFocus();
}

// Handles keys while the bar itself has the focus; those typed into the search box go through
// eventFilter first.
void QuickBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            move(-1);
            return;
        case Qt::Key_Right:
            move(1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pick(selectedIndex());
            return;
        case Qt::Key_Escape:
            if (actions_.hide) {
                actions_.hide();
            }
            return;
        default:
            break;
    }
    // Typing edits the search from the tiles as well: printable text, erasing and select-all.
    const QString text = event->text();
    // Shift is left out of the test because capitals and many symbols need it. Backspace and
    // Delete carry no printable text, so they are named separately below.
    const bool plain =
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool edit = (plain && !text.isEmpty() && text.at(0).isPrint()) ||
                      event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                      event->matches(QKeySequence::SelectAll);
    if (edit) {
        search_->setFocus();
        // The key that moved the focus is sent on too; otherwise the first typed character would
        // be lost.
        QCoreApplication::sendEvent(search_, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Returning true keeps a key from the line edit. Enter picks the selected tile straight from the
// search, while Left and Right fall to the default case and move the text cursor.
bool QuickBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                pick(selectedIndex());
                return true;
            case Qt::Key_Escape:
                if (actions_.hide) {
                    actions_.hide();
                }
                return true;
            case Qt::Key_Down:
            case Qt::Key_Up:
                // Back to the tiles.
                setFocus();
                return true;
            default:
                return false;
        }
    }
    if (watched == strip_->viewport()) {
        if (event->type() == QEvent::Wheel) {
            return wheel(static_cast<QWheelEvent*>(event));
        }
        if (event->type() == QEvent::Resize) {
            // A new width changes which tiles are in view, and a new height has to be passed on to
            // the strip. The event then continues to the viewport as usual.
            layoutStrip();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool QuickBar::wheel(QWheelEvent* event) {
    // A vertical wheel turn scrolls the strip sideways; horizontal swipes and Shift + wheel are
    // left to the strip's own scrolling.
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas are preferred where the device reports them; a plain mouse wheel gives only the
    // angle.
    const int dy = pixels.y() != 0 ? pixels.y() : angle.y();
    const int dx = pixels.x() != 0 ? pixels.x() : angle.x();
    if (dx != 0 || dy == 0 || (event->modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    // Otherwise the animation's next frame would pull the strip back towards the selected tile.
    scrollAnimation_->stop();
    QScrollBar* bar = strip_->horizontalScrollBar();
    // Turning the wheel towards the user gives a negative dy, so one notch of -120 moves the strip
    // 120 pixels further right. The scroll bar limits the value to its range.
    bar->setValue(bar->value() - dy);
    event->accept();
    return true;
}

// Takes turns over the rest of the bar, such as the footer, so they scroll the strip as well.
void QuickBar::wheelEvent(QWheelEvent* event) {
    if (!wheel(event)) {
        QWidget::wheelEvent(event);
    }
}

void QuickBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing is a new look at the history: no search left from the last one, the newest
    // tile first.
    search_->clear();
    // Called explicitly because clearing a search that is already empty emits no textChanged. The
    // favourites filter is not touched and carries over to the next showing.
    resetScroll();
    setFocus();
}

}  // namespace quilp
