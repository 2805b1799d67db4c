#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QPalette>
#include <QString>
#include <QWidget>

class QApplication;
class QPainter;

namespace quilp {

// Colours of the light glass look.
namespace glass {
inline const QColor kSeed{0x67, 0x54, 0xC8};
inline const QColor kSurface{0xF2, 0xF2, 0xFC};
inline const QColor kText{0x27, 0x30, 0x4B};
inline const QColor kMutedText{0x6B, 0x72, 0x8E};
inline const QColor kCanvas{0xED, 0xF0, 0xFB};
inline const QColor kSelection{0x53, 0x45, 0xC9};
inline const QColor kError{0xC2, 0x3B, 0x4E};
// White at the given percentage of opacity.
QColor white(int percent);
QColor withOpacity(QColor colour, int percent);
}  // namespace glass

// The app-wide light theme: palette, font and style sheet for every window of the application.
// Widgets pick the themed look of a card, chip, title bar, message bar, divider or sheet by
// setting the dynamic property "glassRole" to that name (and "primary" for a filled button).
struct GlassTheme {
    QPalette palette;
    QFont font;
    QString styleSheet;

    static GlassTheme light();
    void apply(QApplication& application) const;
};

// The soft gradient with three glows that lies behind every screen. The content is laid over it
// edge to edge.
class GlassBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit GlassBackdrop(QWidget* content = nullptr, QWidget* parent = nullptr);
    // Replaces the content (an empty box when null); the backdrop owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Paints the backdrop of a window of the given size.
    static void paintBackdrop(QPainter& painter, QSize window);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* content_ = nullptr;
    // The backdrop as painted for the current size: a repaint copies it instead of filling
    // the gradients again. Dropped while hidden.
    QImage painted_;
};

// A translucent white panel with a thin white border and a soft shadow, which blurs the backdrop
// behind it. The widget keeps room for its shadow around the panel (shadowMargins()); the
// content lies inside the panel, inset by the inner margin.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    GlassPanel(QWidget* content, qreal radius, QMargins margin = {}, qreal blur = 0,
               QWidget* parent = nullptr);

    static QMargins shadowMargins() { return {16, 8, 16, 24}; }
    // The panel's box in this widget's coordinates.
    QRectF panelRect() const;
    QWidget* content() const { return content_; }
    qreal radius() const { return radius_; }
    qreal blur() const { return blur_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QImage blurredBackdrop(const QRect& box);

    QWidget* content_;
    qreal radius_;
    qreal blur_;
    QImage shadow_;
    QImage backdrop_;
    QRect backdropKey_;
    QSize backdropWindow_;
};

// Blurs an ARGB32 premultiplied image in place (three box passes, close to a Gaussian).
void blurImage(QImage& image, qreal sigma);

}  // namespace quilp
