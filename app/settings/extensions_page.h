#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quilp {

class ExtensionController;

// "功能中心": install, enable, disable and uninstall the optional modules. Closes itself with
// deleteLater().
class ExtensionsPage : public QWidget {
    Q_OBJECT
public:
    explicit ExtensionsPage(ExtensionController& extensions, QWidget* parent = nullptr);

    // Stores a module's new state; a failure shows the page's error text.
    QCoro::Task<> update(QString id, bool installed, bool enabled);

    bool busy() const { return busy_; }
    const QString& error() const { return error_; }

Q_SIGNALS:
    void updated();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Card {
        QCheckBox* enabled;
        QPushButton* action;
    };
    void build();

    QPointer<ExtensionController> extensions_;
    bool busy_ = false;
    QString error_;
    QLabel* errorLabel_;
    QProgressBar* progress_;
    QHash<QString, Card> cards_;
};

}  // namespace quilp
