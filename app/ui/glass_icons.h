#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace quilp {

// The app's own line icons, drawn on a 24 × 24 grid so they stay sharp at any size.
enum class GlassIcon {
    Logo,
    Image,
    BrokenImage,
    Text,
    Link,
    Star,
    StarFilled,
    Window,
    Hide,
    Translate,
    Pin,
    Search,
    Copy,
    Delete,
    Note,
    Person,
    Settings,
    Keyboard,
    Storage,
    Modules,
    Back,
};

void paintGlassIcon(QPainter& painter, GlassIcon icon, const QRectF& box, const QColor& color);
QIcon glassIcon(GlassIcon icon, const QColor& color, int size = 20);

}  // namespace quilp
