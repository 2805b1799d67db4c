#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace quilp::host {

// A full-screen overlay over a frozen picture of one screen: the user drags out a region, which
// goes to the clipboard as an image; Esc or the right button cancels. Deletes itself when done.
// One line of instruction is painted over the picture, never into it.
class RegionSelector : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInstruction = QStringLiteral("拖动选择区域，Esc 取消");

    // Where the instruction stands: at the top, or at the bottom while a selection covers that.
    QRect instructionRect() const;
    // Takes the picture of the screen; false when the screen cannot be captured.
    bool capture(QScreen* screen);
    void open();

Q_SIGNALS:
    void finished(bool copied);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRect selection() const;
    void finish(bool copy);

    QPixmap frozen_;
    QPoint anchor_;
    QPoint current_;
    bool dragging_ = false;
};

}  // namespace quilp::host
