#pragma once

#include <QFrame>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace quilp {

class SettingsPage;

// One titled card of the settings page, shown for its category and while its condition holds.
// refresh() redraws it from the page's state.
class SettingsSection : public QFrame {
    Q_OBJECT
public:
    // The card's title, then its introduction when there is one.
    SettingsSection(SettingsPage& page, const QString& objectName, const QString& title,
                    QString category, const QString& intro = {});

    const QString& category() const { return category_; }
    virtual bool condition() const { return true; }
    virtual void refresh() {}

protected:
    QLabel* addText(const QString& text, const QString& name = {});
    QLabel* addTitle(const QString& text);
    // A button on a new row, or after the previous button with sameRow.
    QPushButton* addButton(const QString& text, const QString& name, bool filled = false,
                           bool sameRow = false);
    // A switch with an optional subtitle under it.
    QCheckBox* addSwitch(const QString& text, const QString& name, const QString& subtitle = {});
    QComboBox* addDropDown(const QString& label, const QString& name);
    QVBoxLayout* body() const { return body_; }
    SettingsPage& page() const { return page_; }

private:
    SettingsPage& page_;
    QString category_;
    QVBoxLayout* body_;
    QHBoxLayout* buttonRow_ = nullptr;
};

// A drop-down for a scrolling page: the wheel scrolls the page instead of changing the choice,
// and only a click or the keyboard gives it the focus.
QComboBox* newDropDown(QWidget* parent, const QString& name);

// Sets a check box without reporting it as the user's change.
void setCheckedQuietly(QCheckBox* box, bool checked);

}  // namespace quilp
