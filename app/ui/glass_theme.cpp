/*
 * Builds the application's look and paints its frosted surfaces. GlassTheme::light() fills in a
 * palette, a font and a style sheet, which apply() installs for the whole application.
 * GlassBackdrop paints a gradient with soft glows behind its content, and a GlassPanel inside it
 * repaints the part it covers, blurs it and lays translucent white on top. Both go through
 * paintBackdrop(), so a panel's glass matches what surrounds it. The painted images are cached in
 * the widgets and dropped or compared by geometry, so anything new that affects them must also
 * invalidate them.
 */
#include "ui/glass_theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace quilp {

QColor glass::white(int percent) {
    return withOpacity(Qt::white, percent);
}

QColor glass::withOpacity(QColor colour, int percent) {
    // Replaces the colour's own alpha instead of multiplying it. The colour is a copy, so shared
    // constants can be passed in.
    colour.setAlphaF(static_cast<float>(percent) / 100.0f);
    return colour;
}

namespace {

// Writes the alpha on the scale of 0 to 255 and ignores the colour's own: 72 percent gives 183.6,
// rounded to 184.
QString rgba(const QColor& colour, int percent) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(std::lround(percent * 2.55));
}

QString whiteAt(int percent) {
    return rgba(Qt::white, percent);
}

// One box pass along rows (horizontal) or columns.
void boxPass(QImage& image, int radius, bool horizontal) {
    // Each output pixel is the mean of the 2 * radius + 1 pixels around it. A running sum gains
    // one pixel and loses one at each step, so the cost does not grow with the radius. The image
    // must have 32-bit pixels, which blurImage() ensures.
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(static_cast<size_t>(length));
    // The pixels once: scanLine() per pixel checks for a shared copy every time, which cost as
    // much as the blur itself (the quick bar's first showing at 200 %).
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb& {
            // The stride counts bytes, so it is applied before the cast to pixels. For a column
            // pass the roles swap: l is the column and i the row.
            return horizontal ? reinterpret_cast<QRgb*>(bits + l * stride)[i]
                              : reinterpret_cast<QRgb*>(bits + i * stride)[l];
        };
        for (int i = 0; i < length; ++i) {
            // The line is copied first because the results overwrite the image while the sum still
            // needs the old values to its left.
            line[static_cast<size_t>(i)] = pixel(i);
        }
        auto at = [&](int i) {
            // Beyond either end the outermost pixel repeats, so the divisor stays the same and the
            // borders do not darken.
            return line[static_cast<size_t>(std::clamp(i, 0, length - 1))];
        };
        int a = 0, r = 0, g = 0, b = 0;
        // The sum starts as the window around pixel 0.
        for (int i = -radius; i <= radius; ++i) {
            const QRgb c = at(i);
            a += qAlpha(c), r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
        for (int i = 0; i < length; ++i) {
            pixel(i) = qRgba(r / window, g / window, b / window, a / window);
            const QRgb out = at(i - radius);
            const QRgb in = at(i + radius + 1);
            a += qAlpha(in) - qAlpha(out);
            r += qRed(in) - qRed(out);
            g += qGreen(in) - qGreen(out);
            b += qBlue(in) - qBlue(out);
        }
    }
}

void paintGlow(QPainter& painter, const QRectF& box, QColor colour, int percent) {
    QRadialGradient glow(box.center(), box.width() / 2);
    glow.setColorAt(0, glass::withOpacity(colour, percent));
    // The same colour at zero opacity, so the glow fades out without a change of hue and the
    // ellipse has no visible rim. The gradient's radius comes from the width alone, so the box
    // should be square.
    glow.setColorAt(1, glass::withOpacity(colour, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(box);
}

}  // namespace

// Approximates a Gaussian blur with three box blurs, in place. A null image or a sigma of zero or
// less leaves the image untouched.
void blurImage(QImage& image, qreal sigma) {
    if (sigma <= 0 || image.isNull()) {
        return;
    }
    // With premultiplied colours a transparent pixel adds nothing to the mean; otherwise its
    // hidden colour would bleed into the edges.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Three boxes of width w have a combined variance of (w * w - 1) / 4; setting that equal to
    // sigma squared gives w = sqrt(4 * sigma * sigma + 1), and the radius is (w - 1) / 2. For
    // sigma 10 that is about 9.5, rounded to 10. The minimum of 1 keeps a tiny sigma from doing
    // nothing.
    const int radius =
        std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
}

GlassTheme GlassTheme::light() {
    GlassTheme theme;
    using namespace glass;

    QPalette& p = theme.palette;
    p.setColor(QPalette::Window, kCanvas);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, kSurface);
    p.setColor(QPalette::Button, kSurface);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xE4, 0xE6, 0xF3));
    p.setColor(QPalette::Mid, QColor(0xC9, 0xCD, 0xE0));
    p.setColor(QPalette::Dark, QColor(0x94, 0x9F, 0xBE));
    p.setColor(QPalette::Shadow, QColor(0x65, 0x75, 0xAD));
    p.setColor(QPalette::Highlight, kSeed);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kSeed);
    p.setColor(QPalette::LinkVisited, QColor(0x53, 0x45, 0xC9));
    p.setColor(QPalette::ToolTipBase, QColor(0x39, 0x3C, 0x61));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, kMutedText);
    // Must follow the calls above: setColor() without a group writes all groups, the disabled one
    // too, and would undo this.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, withOpacity(kText, 40));
    }

    theme.font = QFont(QStringLiteral("Noto Sans CJK SC"));
    theme.font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
    // A size in pixels does not follow the screen's logical DPI as a point size would, and so
    // stays in step with the pixel paddings in the style sheet.
    theme.font.setPixelSize(14);

    const QString text = kText.name();
    const QString seed = kSeed.name();
    // Each block fills its own place markers, so the numbers restart at %1; the button block has
    // ten values, and its last goes in through a second arg(). Where two rules are equally
    // specific the later one wins, so the order of the blocks matters: disabled primary buttons
    // come after the hover rule, focus rings after the base rules. Focused fields trade padding
    // for border, 1 + 12 against 2 + 11, so that their text stays put.
    theme.styleSheet =
        QStringLiteral(
            "QToolTip { color: white; background: %1; border: none; border-radius: 8px;"
            " padding: 5px 9px; }\n")
            .arg(rgba(QColor(0x39, 0x3C, 0x61), 94)) +
        QStringLiteral(
            "QLineEdit, QAbstractSpinBox, QComboBox { background: %1; color: %2;"
            " border: 1px solid %3; border-radius: 14px; padding: 12px 14px;"
            " selection-background-color: %4; }\n"
            "QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {"
            " border-color: %5; }\n"
            "QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border: 2px solid %4;"
            " padding: 11px 13px; }\n"
            "QComboBox::drop-down { border: none; width: 28px; }\n"
            "QTextEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: 14px; padding: 8px; selection-background-color: %4; }\n"
            "QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid %4; padding: 7px; }\n")
            .arg(whiteAt(67), text, whiteAt(71), seed, whiteAt(66)) +
        QStringLiteral(
            "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
            " padding: 8px 18px; }\n"
            "QPushButton:hover { background: %4; }\n"
            "QPushButton:pressed { background: %5; }\n"
            "QPushButton:disabled { color: %6; }\n"
            "QPushButton[glassRole=\"primary\"] { background: %7; color: white;"
            " border-color: %7; }\n"
            "QPushButton[glassRole=\"primary\"]:hover { background: #5A48BC; }\n"
            "QPushButton[glassRole=\"chip\"] { background: %8; border: 1px solid %3;"
            " border-radius: 12px; padding: 6px 14px; }\n"
            "QPushButton[glassRole=\"chip\"]:checked { background: %9; color: %10; }\n")
            .arg(whiteAt(72), text, whiteAt(60), whiteAt(90), rgba(QColor(0xDC, 0xD9, 0xFF), 80),
                 rgba(kText, 40), seed, whiteAt(56), rgba(QColor(0xDC, 0xD9, 0xFF), 80))
            .arg(QColor(0x3E, 0x31, 0x9E).name()) +
        // A disabled filled button must not look pressable.
        QStringLiteral(
            "QPushButton[glassRole=\"primary\"]:disabled { background: %1;"
            " border-color: %1; color: %2; }\n")
            .arg(rgba(kSeed, 38), whiteAt(90)) +
        QStringLiteral(
            "QToolButton { background: transparent; border: none; border-radius: 10px;"
            " padding: 6px; }\n"
            "QToolButton:hover { background: %1; }\n"
            "QToolButton:pressed, QToolButton:checked { background: %2; }\n")
            .arg(rgba(kSeed, 12), rgba(kSeed, 22)) +
        QStringLiteral(
            "QFrame[glassRole=\"card\"] { background: %1; border: 1px solid %2;"
            " border-radius: 20px; margin: 5px 0px; }\n"
            "QWidget[glassRole=\"titleBar\"] { background: %3; }\n"
            "QLabel[glassRole=\"title\"] { color: %4; font-size: 19px; font-weight: bold; }\n"
            "QLabel[glassRole=\"messageBar\"] { background: %5; color: white;"
            " border-radius: 14px; padding: 12px 18px; }\n"
            "QFrame[glassRole=\"divider\"] { background: %6; border: none; min-height: 1px;"
            " max-height: 1px; }\n"
            "QWidget[glassRole=\"sheet\"] { background: %7; }\n")
            .arg(whiteAt(72), whiteAt(60), whiteAt(61), text, rgba(QColor(0x39, 0x3C, 0x61), 91),
                 rgba(QColor(0x94, 0x9F, 0xBE), 45), rgba(QColor(0xF7, 0xF8, 0xFF), 93)) +
        QStringLiteral(
            "QDialog, QMessageBox { background: %1; }\n"
            "QMenu { background: %1; border: 1px solid %2; padding: 6px; }\n"
            "QMenu::item { padding: 7px 22px; border-radius: 8px; }\n"
            "QMenu::item:selected { background: %3; color: %4; }\n"
            "QMenu::separator { height: 1px; background: %5; margin: 5px 8px; }\n"
            "QAbstractItemView { background: transparent; border: none; outline: none; }\n"
            "QAbstractItemView::item { border-radius: 14px; padding: 8px 10px; }\n"
            "QAbstractItemView::item:selected { background: %6; color: %4; }\n"
            "QScrollArea { background: transparent; border: none; }\n"
            "QScrollArea > QWidget > QWidget { background: transparent; }\n"
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
            "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
            "QScrollBar::handle { background: %7; border-radius: 3px; min-width: 30px;"
            " min-height: 30px; }\n"
            "QScrollBar::handle:hover { background: %8; }\n"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
            .arg(QColor(0xF8, 0xF9, 0xFF).name(), whiteAt(60), rgba(QColor(0xDC, 0xD9, 0xFF), 80),
                 text, rgba(QColor(0x94, 0x9F, 0xBE), 45), rgba(QColor(0xDC, 0xD9, 0xFF), 60),
                 rgba(kSeed, 28), rgba(kSeed, 45)) +
        // Column headers (the file dialogs' lists) read as the theme's light surface, and the
        // file dialogs' lists keep rows of a file manager's height and a sidebar that fits.
        QStringLiteral(
            "QHeaderView { background: transparent; border: none; }\n"
            "QHeaderView::section { background: %1; color: %2; border: none;"
            " border-bottom: 1px solid %3; padding: 6px 10px; }\n"
            "QFileDialog QAbstractItemView::item { border-radius: 8px; padding: 3px 6px; }\n"
            "QFileDialog QListView#sidebar { min-width: 150px; background: %4;"
            " border-radius: 12px; padding: 4px; }\n")
            .arg(kSurface.name(), text, rgba(QColor(0x94, 0x9F, 0xBE), 45), whiteAt(60)) +
        // The keyboard's place shows as a ring in the theme's colour, not a faint dotted box; the
        // padding gives back what the wider border takes, so nothing moves.
        QStringLiteral(
            "QPushButton:focus { border: 2px solid %1; padding: 7px 17px; }\n"
            "QPushButton[glassRole=\"chip\"]:focus { padding: 5px 13px; }\n"
            "QPushButton[glassRole=\"primary\"]:focus { background: %1; color: white;"
            " border: 2px solid %2; }\n"
            "QToolButton:focus { border: 2px solid %1; padding: 4px; }\n"
            // Nor the style's own focus box inside the ring.
            "QPushButton, QToolButton { outline: none; }\n")
            .arg(seed, QColor(0x3E, 0x31, 0x9E).name());
    return theme;
}

void GlassTheme::apply(QApplication& application) const {
    // The factory returns null for a style it cannot make, and the current style then stays. The
    // application takes ownership of the new one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setPalette(palette);
    QApplication::setFont(font);
    application.setStyleSheet(styleSheet);
}

GlassBackdrop::GlassBackdrop(QWidget* content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("glassBackdrop"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Comes after the layout is made, because setContent() works on layout().
    setContent(content);
}

// Takes over the new content by putting it in the layout, which makes it a child of the backdrop.
// Null is allowed and puts an empty widget in its place.
void GlassBackdrop::setContent(QWidget* content) {
    if (content_ != nullptr) {
        // Deleted from the event loop, not at once, since the call may come from a handler of the
        // old content itself.
        content_->deleteLater();
        layout()->removeWidget(content_);
    }
    content_ = content != nullptr ? content : new QWidget;
    layout()->addWidget(content_);
}

// Works in logical pixels of the whole backdrop and depends on nothing but the size, so a panel
// can repaint any part of it by shifting the painter.
void GlassBackdrop::paintBackdrop(QPainter& painter, QSize window) {
    const qreal w = window.width();
    const qreal h = window.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0, glass::withOpacity(QColor(0xDB, 0xE8, 0xFA), 85));
    base.setColorAt(0.53, glass::withOpacity(QColor(0xEE, 0xE6, 0xF6), 85));
    base.setColorAt(1, glass::withOpacity(QColor(0xD6, 0xEE, 0xE9), 85));
    painter.fillRect(QRectF(0, 0, w, h), base);
    // This glow hangs on the top left corner; the next two follow the right edge, the second of
    // them the bottom as well, and so move when the window is resized.
    paintGlow(painter, QRectF(-180, -210, 590, 590), QColor(0x91, 0xB9, 0xF8), 60);
    paintGlow(painter, QRectF(w + 150 - 660, h + 270 - 660, 660, 660), QColor(0x9E, 0xE5, 0xD1),
              53);
    paintGlow(painter, QRectF(w - 80 - 520, -240, 520, 520), QColor(0xE1, 0xC4, 0xFC), 47);
    painter.restore();
}

void GlassBackdrop::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The ratio is compared too, since 400 × 300 at 2.0 and 800 × 600 at 1.0 need equally many
    // pixels but different pictures.
    if (painted_.size() != pixels || painted_.devicePixelRatio() != ratio) {
        painted_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        painted_.setDevicePixelRatio(ratio);
        painted_.fill(Qt::transparent);
        QPainter cache(&painted_);
        paintBackdrop(cache, size());
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), painted_);
}

void GlassBackdrop::hideEvent(QHideEvent*) {
    // Frees the window-sized image while nothing is shown; the null image's size no longer
    // matches, so the next paint event draws it again.
    painted_ = QImage();
}

GlassPanel::GlassPanel(QWidget* content, qreal radius, QMargins margin, qreal blur, QWidget* parent)
    : QWidget(parent), content_(content), radius_(radius), blur_(blur) {
    setObjectName(QStringLiteral("glassPanel"));
    auto* layout = new QVBoxLayout(this);
    // The content keeps clear of the shadow as well as of the given margin. panelRect() takes off
    // the same shadow margins, so the glass always encloses the content.
    layout->setContentsMargins(shadowMargins() + margin);
    layout->setSpacing(0);
    if (content_ != nullptr) {
        layout->addWidget(content_);
    }
}

QRectF GlassPanel::panelRect() const {
    return QRectF(rect()).marginsRemoved(shadowMargins().toMarginsF());
}

void GlassPanel::resizeEvent(QResizeEvent*) {
    // The shadow depends on the size alone, so a move keeps it, while the blurred backdrop depends
    // on the position too.
    shadow_ = QImage();
    backdropKey_ = QRect();
}

void GlassPanel::moveEvent(QMoveEvent*) {
    // An empty rectangle matches no box that paintEvent() asks for, so the next paint blurs
    // afresh.
    backdropKey_ = QRect();
}

QImage GlassPanel::blurredBackdrop(const QRect& box) {
    // Only the backdrop lies behind a panel, so its blur is the backdrop's own painting of that
    // area, blurred; computed at half resolution and kept until the panel moves or resizes.
    const GlassBackdrop* backdrop = nullptr;
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if ((backdrop = qobject_cast<const GlassBackdrop*>(w)) != nullptr) {
            break;
        }
    }
    // Without a backdrop among its ancestors, or without blur, the panel gets a null image and
    // paintEvent() lays down only the white.
    if (backdrop == nullptr || blur_ <= 0) {
        return {};
    }
    const QRect inBackdrop(mapTo(backdrop, box.topLeft()), box.size());
    // Comparing the mapped position also catches a move of some widget between panel and backdrop,
    // which sends the panel no move event. The backdrop's size counts because its glows shift with
    // it even when the panel stays where it is.
    if (inBackdrop == backdropKey_ && backdrop->size() == backdropWindow_) {
        return backdrop_;
    }
    // The extra border puts the image's edge, where boxPass() repeats pixels, two sigmas away from
    // the part that is kept. For a blur of 20 that is 40 px, or 20 at half resolution.
    const int pad = static_cast<int>(std::ceil(blur_ * 2));
    const QRect area = inBackdrop.adjusted(-pad, -pad, pad, pad);
    // Adding 1 before halving keeps the last column and row of an odd size: 301 gives 151.
    QImage image((area.size() + QSize(1, 1)) / 2, QImage::Format_ARGB32_Premultiplied);
    // The backdrop's base gradient is not opaque, so it needs a solid colour beneath it here.
    image.fill(glass::kCanvas);
    QPainter painter(&image);
    painter.scale(0.5, 0.5);
    // Applied after the scale, so the shift counts in backdrop coordinates and the area's corner
    // lands on the image's origin.
    painter.translate(-area.topLeft());
    GlassBackdrop::paintBackdrop(painter, backdrop->size());
    painter.end();
    // Half the resolution needs half the sigma for the same softness.
    blurImage(image, blur_ / 2);
    backdrop_ = image.copy(QRect(QPoint(pad, pad) / 2, (box.size() + QSize(1, 1)) / 2));
    backdropKey_ = inBackdrop;
    backdropWindow_ = backdrop->size();
    return backdrop_;
}

void GlassPanel::paintEvent(QPaintEvent*) {
    const QRectF box = panelRect();
    // A widget no larger than its shadow margins has no panel to paint.
    if (box.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Shadow: #6575AD at 8 %, 8 px down, 20 px blur.
    if (shadow_.isNull()) {
        // Room around the shape for the blur to fade into. The offset of -20 where the shadow is
        // drawn must match it: for a 300 × 200 panel the mask is 340 × 240 with the shape at (20,
        // 20), so the shape lands on the panel, 8 px lower.
        const int spread = 20;
        QImage mask(box.size().toSize() + QSize(2 * spread, 2 * spread),
                    QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter shape(&mask);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.setPen(Qt::NoPen);
        shape.setBrush(glass::withOpacity(QColor(0x65, 0x75, 0xAD), 8));
        shape.drawRoundedRect(QRectF(spread, spread, box.width(), box.height()), radius_, radius_);
        shape.end();
        blurImage(mask, 10);
        shadow_ = mask;
    }
    painter.save();
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath inside;
    inside.addRoundedRect(box, radius_, radius_);
    // Leaves out the panel's own area, because the glass is translucent and the shadow would show
    // through and grey it.
    painter.setClipPath(outside.subtracted(inside));
    painter.drawImage(box.topLeft() + QPointF(-20, -20 + 8), shadow_);
    painter.restore();

    QPainterPath shape;
    shape.addRoundedRect(box, radius_, radius_);
    painter.save();
    painter.setClipPath(shape);
    const QImage behind = blurredBackdrop(box.toAlignedRect());
    if (!behind.isNull()) {
        // The backdrop image has half the panel's resolution and is stretched to fill it;
        // smoothing hides the pixel steps.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(box, behind);
    }
    painter.fillRect(box, glass::white(72));
    painter.restore();

    painter.setPen(QPen(glass::white(60), 1.2));
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so an inset of half its width puts its outer edge on the
    // panel's edge. The radius shrinks by the same amount to keep the corners concentric.
    painter.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), radius_ - 0.6, radius_ - 0.6);
}

}  // namespace quilp
