#pragma once

#include <QLabel>

class QTimer;

namespace quilp {

// The transient message bar floating at the bottom of its parent.
class MessageBar : public QLabel {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent);
    void showMessage(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QTimer* timer_;
};

}  // namespace quilp
