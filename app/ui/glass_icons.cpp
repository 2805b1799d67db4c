/*
 * Paints the app's icons as vector shapes in a 24-unit square and turns them into cached QIcons.
 * paintGlassIcon() maps that square onto the caller's box, so the coordinates in its switch are
 * grid units, not pixels. glassIcon() runs it once for each of two pixel ratios and keeps the
 * result in a list that lives as long as the process. Code that already has a painter can call
 * paintGlassIcon() directly, which bypasses that list.
 */
#include "ui/glass_icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

namespace quilp {

namespace {

// Ten corners, 36 degrees apart, alternate between the outer and the inner radius. The first is at
// -90 degrees, which is straight up because y grows downwards: with centre (12, 12.8) and radii 9
// and 4 it lies at (12, 3.8), the next at about (14.35, 9.56).
QPolygonF starPolygon(QPointF centre, qreal outer, qreal inner) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        const qreal angle = qDegreesToRadians(-90.0 + i * 36.0);
        star << centre + QPointF(radius * qCos(angle), radius * qSin(angle));
    }
    return star;
}

void drawImageFrame(QPainter& p) {
    p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
    p.drawEllipse(QPointF(8.5, 9.8), 1.6, 1.6);
    p.drawPolyline(QPolygonF{{3.5, 17}, {9, 12.5}, {13, 16}, {16, 13.5}, {20.5, 17}});
}

// Moving the origin to the centre first makes the rotation turn the capsule about its own middle.
// The corner radius is half the height of 5.4, which gives fully round ends; save() and restore()
// keep the turn from reaching the next shape.
void drawCapsule(QPainter& p, QPointF centre) {
    p.save();
    p.translate(centre);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-5.2, -2.7, 10.4, 5.4), 2.7, 2.7);
    p.restore();
}

}  // namespace

void paintGlassIcon(QPainter& painter, GlassIcon icon, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Everything after this scales with the box, the pen included: in a 20 px box the 1.8 pen
    // comes out 1.5 px wide. A box that is not square stretches the icon.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainter& p = painter;
    // There is no default case, so a new GlassIcon value paints nothing until it gets its own case
    // here.
    switch (icon) {
        // The logo has fixed colours and ignores the one passed in.
        case GlassIcon::Logo: {
            QLinearGradient fill(0, 0, 24, 24);
            fill.setColorAt(0, QColor(0x7B, 0x6A, 0xE0));
            fill.setColorAt(1, QColor(0x4F, 0x8D, 0xE8));
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(1, 1, 22, 22), 6.5, 6.5);
            p.setBrush(QColor(255, 255, 255, 120));
            p.drawRoundedRect(QRectF(8, 5, 10, 12), 2.2, 2.2);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(5.5, 7.5, 10, 12), 2.2, 2.2);
            p.setPen(QPen(QColor(0x67, 0x54, 0xC8), 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 11.5), QPointF(13, 11.5));
            p.drawLine(QPointF(8, 14.8), QPointF(11.5, 14.8));
            break;
        }
        case GlassIcon::Image:
            drawImageFrame(p);
            break;
        case GlassIcon::BrokenImage:
            drawImageFrame(p);
            p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
            break;
        case GlassIcon::Text:
            p.drawLine(QPointF(5, 6.5), QPointF(19, 6.5));
            p.drawLine(QPointF(5, 11), QPointF(19, 11));
            p.drawLine(QPointF(5, 15.5), QPointF(19, 15.5));
            p.drawLine(QPointF(5, 20), QPointF(13, 20));
            break;
        case GlassIcon::Link:
            // The centres are about 7.6 units apart along the capsules' long axis and each capsule
            // is 10.4 long, so they overlap by nearly 3 units and read as chain links.
            drawCapsule(p, QPointF(9.3, 14.7));
            drawCapsule(p, QPointF(14.7, 9.3));
            break;
        case GlassIcon::Star:
            p.drawPolygon(starPolygon(QPointF(12, 12.8), 9, 4));
            break;
        case GlassIcon::StarFilled:
            // The outline stays on, so the filled star has the same outer size as the empty one.
            p.setBrush(color);
            p.drawPolygon(starPolygon(QPointF(12, 12.8), 9, 4));
            break;
        case GlassIcon::Window:
            p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2.5, 2.5);
            p.drawLine(QPointF(3.5, 9), QPointF(20.5, 9));
            break;
        case GlassIcon::Hide:
            p.drawPolyline(QPolygonF{{6.5, 8.5}, {12, 14}, {17.5, 8.5}});
            p.drawLine(QPointF(6, 19), QPointF(18, 19));
            break;
        case GlassIcon::Translate: {
            // The character for "translate" reads at a glance for this app's users.
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            // A pixel size here is in grid units, since the glyph becomes a path that the painter
            // scales like the other shapes.
            font.setPixelSize(19);
            font.setBold(true);
            QPainterPath glyph;
            glyph.addText(QPointF(0, 0), font, QStringLiteral("译"));
            const QRectF bounds = glyph.boundingRect();
            // addText() places the glyph by its baseline, so it is centred afterwards by its real
            // bounds, whichever font supplied it.
            glyph.translate(QPointF(12, 12) - bounds.center());
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPath(glyph);
            break;
        }
        case GlassIcon::Pin:
            p.setBrush(color);
            p.drawPolygon(QPolygonF{{7.5, 2.5}, {16.5, 2.5}, {15, 10}, {19, 14}, {5, 14}, {9, 10}});
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(12, 14), QPointF(12, 21.5));
            break;
        case GlassIcon::Search:
            p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
            p.drawLine(QPointF(15, 15), QPointF(20, 20));
            break;
        case GlassIcon::Copy:
            p.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2.5, 2.5);
            // The back sheet is left open where the front one stands: neither is filled, so a
            // closed outline would show through.
            p.drawPolyline(QPolygonF{{15.5, 5.5},
                                     {15.5, 5},
                                     {14, 3.5},
                                     {5, 3.5},
                                     {3.5, 5},
                                     {3.5, 14},
                                     {5, 15.5},
                                     {5.5, 15.5}});
            break;
        case GlassIcon::Delete:
            p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
            p.drawPolyline(QPolygonF{{9, 6.5}, {9, 4}, {15, 4}, {15, 6.5}});
            p.drawPolyline(QPolygonF{{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}});
            p.drawLine(QPointF(10.3, 10.5), QPointF(10.3, 16.5));
            p.drawLine(QPointF(13.7, 10.5), QPointF(13.7, 16.5));
            break;
        case GlassIcon::Note:
            p.drawRoundedRect(QRectF(4.5, 3.5, 15, 17), 2.5, 2.5);
            p.drawLine(QPointF(8, 8.5), QPointF(16, 8.5));
            p.drawLine(QPointF(8, 12), QPointF(16, 12));
            p.drawLine(QPointF(8, 15.5), QPointF(13, 15.5));
            break;
        case GlassIcon::Person:
            p.drawEllipse(QPointF(12, 8.5), 4, 4);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: 0
            // to 180 * 16 is the upper half, the shoulders from y 14 down to 20.5.
            p.drawArc(QRectF(4.5, 14, 15, 13), 0, 180 * 16);
            break;
        case GlassIcon::Settings: {
            // A gear: eight teeth around a ring.
            for (int i = 0; i < 8; ++i) {
                const qreal angle = qDegreesToRadians(i * 45.0);
                // The teeth start at radius 6.5, inside the outer edge of the ring's stroke (6
                // plus half of 1.8 is 6.9), so no gap shows between them.
                p.drawLine(QPointF(12 + 6.5 * qCos(angle), 12 + 6.5 * qSin(angle)),
                           QPointF(12 + 9 * qCos(angle), 12 + 9 * qSin(angle)));
            }
            p.drawEllipse(QPointF(12, 12), 6, 6);
            p.drawEllipse(QPointF(12, 12), 2.3, 2.3);
            break;
        }
        case GlassIcon::Keyboard:
            p.drawRoundedRect(QRectF(2.5, 6.5, 19, 12), 2.5, 2.5);
            for (const qreal x : {6.5, 10.0, 13.5, 17.0}) {
                // A point drawn with the round-capped pen is a dot as wide as the pen.
                p.drawPoint(QPointF(x, 10.5));
            }
            p.drawLine(QPointF(8, 14.5), QPointF(16, 14.5));
            break;
        case GlassIcon::Storage:
            // A database drum: top, two bands and the sides.
            p.drawEllipse(QRectF(4.5, 3.5, 15, 5));
            // Starting at 180 degrees draws the lower half only, the visible front edge of each
            // band.
            p.drawArc(QRectF(4.5, 9.5, 15, 5), 180 * 16, 180 * 16);
            p.drawArc(QRectF(4.5, 15.5, 15, 5), 180 * 16, 180 * 16);
            p.drawLine(QPointF(4.5, 6), QPointF(4.5, 18));
            p.drawLine(QPointF(19.5, 6), QPointF(19.5, 18));
            break;
        case GlassIcon::Back:
            p.drawPolyline(QPolygonF{{14.5, 5.5}, {8, 12}, {14.5, 18.5}});
            break;
        case GlassIcon::Modules:
            for (const QPointF corner : {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13)}) {
                p.drawRoundedRect(QRectF(corner, QSizeF(7, 7)), 1.5, 1.5);
            }
            p.drawLine(QPointF(16.5, 13), QPointF(16.5, 20));
            p.drawLine(QPointF(13, 16.5), QPointF(20, 16.5));
            break;
    }
    painter.restore();
}

QIcon glassIcon(GlassIcon icon, const QColor& color, int size) {
    // Every card and tile asks for the same few icons; drawing each anew cost more than the
    // widget that shows it. UI thread only, like the pixmaps themselves.
    struct Key {
        GlassIcon icon;
        QRgb color;
        int size;
        bool operator==(const Key&) const = default;
    };
    // Entries are never dropped, so the key must hold everything that changes the picture; the
    // colour goes in with its alpha. The search is linear, which the limit on the list's length
    // keeps short.
    static QList<std::pair<Key, QIcon>> drawn;
    const Key key{icon, color.rgba(), size};
    for (const auto& [known, image] : std::as_const(drawn)) {
        if (known == key) {
            return image;
        }
    }
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // Set before painting starts, so that the painter works in logical units: for size 20 the
        // second pixmap has 40 × 40 pixels, yet the icon is still drawn into a box of 20.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintGlassIcon(painter, icon, QRectF(0, 0, size, size), color);
        painter.end();
        result.addPixmap(pixmap);
    }
    // Once the list is full, further icons are still drawn and returned, but anew on every call.
    if (drawn.size() < 128) {
        drawn.append({key, result});
    }
    return result;
}

}  // namespace quilp
