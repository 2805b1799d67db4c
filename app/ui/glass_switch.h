#pragma once

#include <QCheckBox>

namespace quilp {

// A check box drawn as the theme's switch: a pill with a knob, its text beside it. It keeps the
// check box's keyboard and signals, so it stands wherever a check box did.
class GlassSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit GlassSwitch(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

}  // namespace quilp
