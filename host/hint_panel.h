#pragma once

#include "host/hotkey_settings.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace quilp::host {

// The shortcut hint's window: frameless, translucent, above everything, never focused. Its
// content is one painted image; rows react to hover and to a left click.
class HintPanel : public QWidget {
    Q_OBJECT
public:
    HintPanel();

    // Replaces the content and resizes; position and visibility stay.
    void setContent(int triggerKey, std::vector<HintRow> rows);
    // Shows at a top-left point in device-independent units over the captured backdrop (null
    // when the capture was unusable). Never activates.
    void showAt(const QPoint& topLeft, const QImage& backdrop, bool composited);
    void conceal();

Q_SIGNALS:
    void rowClicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    void setHoverRow(int row);
    void render();

    int triggerKey_ = 0;
    std::vector<HintRow> rows_;
    QImage backdrop_;
    bool composited_ = true;
    int hoverRow_ = -1;
    QImage image_;
};

}  // namespace quilp::host
