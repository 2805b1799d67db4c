#pragma once

#include "store/clip.h"

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

class QFont;
class QPainter;

namespace quilp {

// The places of a library card that react to the pointer and the keyboard. Card is the card
// itself: activating it copies the record.
enum class CardPart { None, Card, Translate, Pin, Favorite, Remove };

// Which optional modules add their buttons to the cards.
struct CardModules {
    bool translation = false;
    bool screenshot = false;
};

// Where everything of one card lies, for painting and for hit tests. The card fills its cell
// less the theme's margins above and below.
class ClipCardLayout {
public:
    static constexpr int kHeight = 246;
    static constexpr int kMaxWidth = 360;
    static constexpr int kTextLines = 5;

    ClipCardLayout(const Clip& clip, const QRect& cell, CardModules modules);

    QRect body() const { return body_; }
    QRect content() const { return content_; }
    // The buttons from left to right: the top row's, then "删除记录".
    const QList<std::pair<CardPart, QRect>>& buttons() const { return buttons_; }
    QRect rectOf(CardPart part) const;
    CardPart partAt(const QPoint& point) const;
    // Card first, then the buttons in reading order: the order Tab walks.
    QList<CardPart> parts() const;

    QRect kindIcon;
    QRect kindLabel;
    QRect time;
    QRect copyMark;

private:
    QRect body_;
    QRect content_;
    QList<std::pair<CardPart, QRect>> buttons_;
};

// The tooltip of a part of the card of clip.
QString cardPartTip(CardPart part, const Clip& clip);

// What the pointer and the keyboard do to a card at the moment.
struct CardState {
    bool hovered = false;
    bool current = false;  // the keyboard's card while the grid has the focus
    CardPart hoverPart = CardPart::None;
    CardPart pressedPart = CardPart::None;
    CardPart focusPart = CardPart::None;
};

// The content of a card: wrapped text lines, or an image preview.
struct CardContent {
    enum class Preview { Pending, Shown, Broken };
    QStringList lines;
    Preview preview = Preview::Pending;
    QPixmap picture;
};

void paintClipCard(QPainter& painter, const ClipCardLayout& layout, const Clip& clip,
                   const CardState& state, const CardContent& content, const QFont& font);

}  // namespace quilp
