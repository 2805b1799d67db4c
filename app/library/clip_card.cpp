/*
 * Lays out and paints one card of the library: ClipCardLayout turns a cell rectangle into the
 * places of the body, labels, content and buttons, and paintClipCard draws at exactly those
 * places. Painting and hit testing read the same rectangles, so a button added to the layout's
 * list is drawn, hit and listed for the keyboard without further geometry. Nothing is kept here
 * between calls: hover, press, focus, wrapped lines and picture arrive as CardState and
 * CardContent. A new kind of button also needs its case in cardPartTip and in paintButton.
 */
#include "library/clip_card.h"

#include "library/clip_preview.h"
#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include "common/clock.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quilp {

namespace {

constexpr int kMargin = 5;  // the theme's card margin above and below
constexpr int kLeft = 16;
constexpr int kTop = 12;
constexpr int kRight = 12;
constexpr int kBottom = 10;
constexpr int kRow = 30;  // a button's box: an 18 px icon with 6 px around it
constexpr int kIcon = 18;
constexpr int kSpacing = 8;
constexpr int kButtonGap = 4;
constexpr qreal kRadius = 20;

const QColor kFavoriteColour(0xF2, 0xA9, 0x00);
const QColor kPlainStarColour(0x9A, 0xA0, 0xB4);

// A kind other than image or link is shown as text. Inside ClipCardLayout this name means the
// member rectangle, which hides the function.
GlassIcon kindIcon(const QString& kind) {
    if (kind == ClipKind::image) {
        return GlassIcon::Image;
    }
    if (kind == ClipKind::link) {
        return GlassIcon::Link;
    }
    return GlassIcon::Text;
}

// QRect::center() rounds down: in a button from 0 to 29 it is 14, and 14 - 8 puts the icon at 6 to
// 23, with 6 px free on both sides. Without the - 1 it would sit a pixel too far up and left.
QRect iconBox(const QRect& button) {
    return QRect(button.center() - QPoint(kIcon / 2 - 1, kIcon / 2 - 1), QSize(kIcon, kIcon));
}

}  // namespace

ClipCardLayout::ClipCardLayout(const Clip& clip, const QRect& cell, CardModules modules)
    : body_(cell.adjusted(0, kMargin, 0, -kMargin)) {
    // In a cell 246 high the body is 236 and inner 214 high; the two rows of 30 and the two gaps
    // of 8 leave 138 for the content.
    const QRect inner = body_.adjusted(kLeft, kTop, -kRight, -kBottom);
    const QRect top(inner.left(), inner.top(), inner.width(), kRow);
    // QRect::bottom() is the last row of pixels inside the rectangle, not the edge after it, hence
    // the + 1 here and at the right edges below.
    const QRect bottom(inner.left(), inner.bottom() - kRow + 1, inner.width(), kRow);

    // Translate depends on the module alone, Pin also on the record being an image, and Favorite
    // on nothing.
    QList<CardPart> topButtons;
    if (modules.translation) {
        topButtons << CardPart::Translate;
    }
    if (modules.screenshot && clip.kind == ClipKind::image) {
        topButtons << CardPart::Pin;
    }
    topButtons << CardPart::Favorite;
    // The row is flush right: n buttons take n * 34 - 4 px, as the last has no gap after it. Three
    // take 98 px and so start 98 px before the right edge.
    int x =
        top.right() + 1 - static_cast<int>(topButtons.size()) * (kRow + kButtonGap) + kButtonGap;
    for (CardPart part : topButtons) {
        buttons_.append({part, QRect(x, top.top(), kRow, kRow)});
        x += kRow + kButtonGap;
    }
    kindIcon = QRect(top.left(), top.center().y() - kIcon / 2 + 1, kIcon, kIcon);
    // right() is the icon's last pixel, so + 7 leaves a gap of 6 px.
    kindLabel = QRect(kindIcon.right() + 7, top.top(), 80, kRow);

    // The copy mark stays out of buttons_, so partAt reports Card for a point on it.
    copyMark = QRect(bottom.right() + 1 - kIcon, bottom.center().y() - kIcon / 2 + 1, kIcon, kIcon);
    const QRect remove(copyMark.left() - kButtonGap - kRow, bottom.top(), kRow, kRow);
    // Appended after the top row, which keeps buttons_ in the reading order that parts() hands on.
    buttons_.append({CardPart::Remove, remove});
    time = QRect(bottom.left(), bottom.top(), remove.left() - bottom.left() - kSpacing, kRow);

    content_ = QRect(inner.left(), top.bottom() + 1 + kSpacing, inner.width(),
                     bottom.top() - kSpacing - (top.bottom() + 1 + kSpacing));
}

// An empty rectangle means that this card lacks the part, such as Pin on a text, or that None was
// asked for.
QRect ClipCardLayout::rectOf(CardPart part) const {
    if (part == CardPart::Card) {
        return body_;
    }
    for (const auto& [button, rect] : buttons_) {
        if (button == part) {
            return rect;
        }
    }
    return {};
}

// The buttons lie inside the body and are tried first, or the body would swallow their hits. The
// margins above and below the body give None, though they belong to the cell.
CardPart ClipCardLayout::partAt(const QPoint& point) const {
    for (const auto& [part, rect] : buttons_) {
        if (rect.contains(point)) {
            return part;
        }
    }
    return body_.contains(point) ? CardPart::Card : CardPart::None;
}

QList<CardPart> ClipCardLayout::parts() const {
    QList<CardPart> parts{CardPart::Card};
    for (const auto& entry : buttons_) {
        parts << entry.first;
    }
    return parts;
}

QString cardPartTip(CardPart part, const Clip& clip) {
    switch (part) {
        case CardPart::Translate:
            return QStringLiteral("翻译");
        case CardPart::Pin:
            return QStringLiteral("钉住图片");
        case CardPart::Favorite:
            return clip.favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏");
        case CardPart::Remove:
            return QStringLiteral("删除记录");
        case CardPart::Card:
        case CardPart::None:
            break;
    }
    return {};
}

namespace {

// Leaves its own pen and brush set, so the caller has to set what it needs afterwards.
void paintButton(QPainter& painter, const QRect& rect, CardPart part, const Clip& clip,
                 const CardState& state) {
    // A button looks pressed only while the pointer is still on it: dragging off removes the
    // effect, and coming back restores it as long as pressedPart stays set.
    const bool pressed = state.pressedPart == part && state.hoverPart == part;
    if (pressed || state.hoverPart == part) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(glass::withOpacity(glass::kSeed, pressed ? 22 : 12));
        painter.drawRoundedRect(QRectF(rect), 10, 10);
    }
    // The ring is moved in by half the pen's 1.5 px, so that its outer edge ends at the button's
    // box.
    if (state.focusPart == part && state.current) {
        painter.setPen(QPen(glass::kSeed, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }
    // The starting values are those of Remove, which takes the default case.
    GlassIcon icon = GlassIcon::Delete;
    QColor colour = glass::kMutedText;
    switch (part) {
        case CardPart::Translate:
            icon = GlassIcon::Translate;
            colour = glass::kSeed;
            break;
        case CardPart::Pin:
            icon = GlassIcon::Pin;
            colour = glass::kSeed;
            break;
        case CardPart::Favorite:
            icon = clip.favorite ? GlassIcon::StarFilled : GlassIcon::Star;
            colour = clip.favorite ? kFavoriteColour : kPlainStarColour;
            break;
        default:
            break;
    }
    paintGlassIcon(painter, icon, iconBox(rect), colour);
}

}  // namespace

void paintClipCard(QPainter& painter, const ClipCardLayout& layout, const Clip& clip,
                   const CardState& state, const CardContent& content, const QFont& font) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(layout.body()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The stronger fill needs the pointer on the card itself; the border below reacts to a hover
    // over the buttons too.
    const bool hot = state.hovered && state.hoverPart == CardPart::Card;
    painter.setBrush(glass::white(hot ? 84 : 72));
    if (state.current && state.focusPart == CardPart::Card) {
        painter.setPen(QPen(glass::kSelection, 2));
    } else {
        painter.setPen(
            QPen(state.hovered ? glass::withOpacity(glass::kSeed, 30) : glass::white(60), 1.2));
    }
    painter.drawRoundedRect(body, kRadius, kRadius);

    paintGlassIcon(painter, kindIcon(clip.kind), layout.kindIcon, glass::kSeed);
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(glass::kSeed);
    painter.drawText(layout.kindLabel, Qt::AlignLeft | Qt::AlignVCenter, clipKindLabel(clip.kind));

    for (const auto& [part, rect] : layout.buttons()) {
        paintButton(painter, rect, part, clip, state);
    }
    paintGlassIcon(painter, GlassIcon::Copy, layout.copyMark, glass::kMutedText);

    // Both are set again, since the label left the bold font and the buttons may have left their
    // own pen.
    painter.setFont(font);
    painter.setPen(glass::kMutedText);
    painter.drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter,
                     formatLocalTime(clip.updatedAt));

    const QRect area = layout.content();
    if (clip.kind == ClipKind::image) {
        // Pending and Shown are told apart only by the picture: a null one gets the placeholder
        // icon.
        paintClipPreview(painter, area, content.picture,
                         content.preview == CardContent::Preview::Broken);
    } else {
        painter.setPen(glass::kText);
        const QFontMetrics metrics(font);
        // drawText takes the baseline, hence the ascent. The first line is drawn whatever the
        // height. With ascent 15, descent 4 and spacing 20, an area 138 high takes baselines 15 to
        // 115; a seventh line at 135 would reach 139 and is left out.
        int y = area.top() + metrics.ascent();
        for (const QString& line : content.lines) {
            // Lines that do not fit the height are not drawn half.
            if (y + metrics.descent() > area.bottom() + 1 && y != area.top() + metrics.ascent()) {
                break;
            }
            painter.drawText(area.left(), y, line);
            y += metrics.lineSpacing();
        }
    }
    painter.restore();
}

}  // namespace quilp
