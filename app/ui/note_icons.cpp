/*
 * Draws line icons from vector strokes and puts them on flat tool buttons. noteIcon() renders the
 * strokes into pixmaps at single and double density, and setNoteButtonIcon() derives a faded copy
 * of each for the disabled state. noteButton() passes its icon through the same step, so later
 * icon changes need setNoteButtonIcon() too, or the disabled look is lost.
 */
#include "ui/note_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QToolButton>

namespace quilp {

namespace {

const QPolygonF kPinHead{{7.5, 2.5}, {16.5, 2.5}, {15, 10}, {19, 14}, {5, 14}, {9, 10}};

// Coordinates lie on a 24 by 24 grid that the caller scales to the icon size. The caller also sets
// the pen and an empty brush, so closed shapes stay outlines unless a case sets a fill.
void paint(QPainter& p, NoteIcon icon, const QColor& color) {
    switch (icon) {
        case NoteIcon::Close:
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case NoteIcon::Add:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawLine(QPointF(5, 12), QPointF(19, 12));
            break;
        case NoteIcon::Check:
            p.drawPolyline(QPolygonF{{5, 12.5}, {10, 17.5}, {19.5, 7}});
            break;
        case NoteIcon::Sync: {
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
            // The two arcs cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30 for the
            // arrowheads.
            p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 150 * 16);
            p.drawArc(QRectF(5, 5, 14, 14), 210 * 16, 150 * 16);
            p.drawPolyline(QPolygonF{{18.2, 4.6}, {18.1, 8.6}, {14.2, 8.4}});
            p.drawPolyline(QPolygonF{{5.8, 19.4}, {5.9, 15.4}, {9.8, 15.6}});
            break;
        }
        case NoteIcon::PinOutline:
            p.drawPolygon(kPinHead);
            p.drawLine(QPointF(12, 14), QPointF(12, 21.5));
            break;
        case NoteIcon::PinFilled:
            p.setBrush(color);
            p.drawPolygon(kPinHead);
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(12, 14), QPointF(12, 21.5));
            break;
        case NoteIcon::History:
            // Runs from 110 degrees through 300 more to 410, which is 50, so the ring stays open
            // for 60 degrees at the top.
            p.drawArc(QRectF(4, 4, 16, 16), 110 * 16, 300 * 16);
            p.drawPolyline(QPolygonF{{3.2, 6.5}, {5.5, 9.2}, {8.6, 7.4}});
            p.drawPolyline(QPolygonF{{12, 8}, {12, 12.3}, {15, 14}});
            break;
        case NoteIcon::Tag:
            p.drawPolygon(
                QPolygonF{{3.5, 4.5}, {11.5, 4.5}, {20.5, 13.5}, {13.5, 20.5}, {3.5, 11}});
            p.drawEllipse(QPointF(8, 9), 1.4, 1.4);
            break;
        case NoteIcon::Document:
            p.drawPolygon(QPolygonF{{5.5, 3.5}, {14, 3.5}, {18.5, 8}, {18.5, 20.5}, {5.5, 20.5}});
            p.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
            p.drawLine(QPointF(8.5, 16), QPointF(13.5, 16));
            break;
        case NoteIcon::List:
            for (const qreal y : {7.0, 12.0, 17.0}) {
                p.drawLine(QPointF(9, y), QPointF(19.5, y));
                // A point takes the pen's width and round cap, which makes it a bullet.
                p.drawPoint(QPointF(5, y));
            }
            break;
        case NoteIcon::Resize:
            p.drawLine(QPointF(20, 8), QPointF(8, 20));
            p.drawLine(QPointF(20, 13), QPointF(13, 20));
            p.drawLine(QPointF(20, 18), QPointF(18, 20));
            break;
    }
}

}  // namespace

QIcon noteIcon(NoteIcon icon, const QColor& color, int size, qreal turn) {
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // With the ratio set before painting starts, the painter works in logical units and the
        // scale below suits both densities: size 20 gives pixmaps of 20 and 40 pixels.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // At size 20 the factor is 0.83, so the 1.8 wide pen comes out 1.5 logical pixels thick.
        painter.scale(size / 24.0, size / 24.0);
        if (turn != 0) {
            // Moves the grid's centre to the origin for the rotation and back again; without this
            // the icon would swing around its top left corner.
            painter.translate(12, 12);
            painter.rotate(turn);
            painter.translate(-12, -12);
        }
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        paint(painter, icon, color);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

void setNoteButtonIcon(QToolButton* button, const QIcon& icon) {
    // The line icons are drawn in one colour: a disabled button shows them faded, or it would
    // look exactly like an enabled one.
    QIcon shown = icon;
    // The button's icon size must be set before this call, as the faded copies are rendered for
    // it.
    const QSize size = button->iconSize();
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap normal = icon.pixmap(size, ratio);
        if (normal.isNull()) {
            continue;
        }
        // size() counts device pixels, so the copy needs the same ratio as its source for the two
        // to line up when drawn at the origin.
        QPixmap faded(normal.size());
        faded.setDevicePixelRatio(normal.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, normal);
        painter.end();
        shown.addPixmap(faded, QIcon::Disabled);
    }
    button->setIcon(shown);
}

QToolButton* noteButton(const QString& name, const QIcon& icon, const QString& tip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIconSize(QSize(20, 20));
    setNoteButtonIcon(button, icon);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

}  // namespace quilp
