#pragma once

#include <QLabel>

#include <functional>

class QTimer;

namespace quilp {

// The transient message bar floating at the bottom of its parent.
class MessageBar : public QLabel {
    Q_OBJECT
public:
    explicit MessageBar(QWidget* parent);
    void showMessage(const QString& text);
    // The height at the bottom of the parent to keep clear (a footer's status line).
    void setBottomInset(std::function<int()> inset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QTimer* timer_;
    std::function<int()> inset_;
};

}  // namespace quilp
