#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>

class QToolButton;

namespace quilp {

// What a pin window process needs from its hand-off folder.
struct PinRequest {
    QByteArray image;  // the encoded image bytes
    QRectF geometry;   // position and size, size already limited to the start range

    static constexpr int kMinWidth = 180;
    static constexpr int kMinHeight = 140;
    static constexpr int kStartMaxWidth = 900;
    static constexpr int kStartMaxHeight = 700;
    static constexpr int kMaxWidth = 1600;
    static constexpr int kMaxHeight = 1200;

    // Reads and checks the request, then deletes "request.json" and "image.png". The image must
    // be the file "image.png" beside the request, whatever path the request names; any failure
    // throws a MessageError and leaves every file as it was.
    static PinRequest take(const QString& requestPath);
};

// The only screen of a pin window process: the image on a dark translucent ground, a top bar to
// drag the window by with a close button, and a resize handle in the bottom-right corner.
class PinnedImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 34;
    static constexpr int kMargin = 8;
    static constexpr int kHandleSize = 32;

    explicit PinnedImage(const QByteArray& image, QWidget* parent = nullptr);

    // The box the image is drawn in: its area scaled to fit without distortion, centred.
    QRect imageBox() const;
    QToolButton* closeButton() const { return close_; }

    // A window size plus a movement, limited to 180–1600 × 140–1200.
    static QSize resized(QSize current, QPoint movement);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QRect handleBox() const;

    QImage image_;
    QToolButton* close_;
    bool resizing_ = false;
    QPoint lastGlobal_;
};

// Turns the process's window into the pin window for the request and shows the image in it.
// Throws (a MessageError) before changing anything when the request cannot be used.
void openPinWindow(const QString& requestPath, QWidget* content);

}  // namespace quilp
