/*
 * Provides the card that the settings sections derive from, with helpers that build its controls
 * in one style. Each helper appends to the card's vertical layout, so the order of calls in a
 * derived constructor is the order on screen. The helpers return the new widget for the caller to
 * connect and update. The free functions cover drop-downs that leave the wheel alone and check
 * boxes set by code.
 */
#include "settings/settings_section.h"

#include "ui/glass_switch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quilp {

namespace {

// A wheel turned over the page scrolls the page: a closed drop-down passing under the pointer
// must never change a setting (one stray step once purged a whole history).
class PageDropDown final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // An ignored event goes on to the parent widget and so reaches the scroll area; accepting it
    // would stop the page from scrolling.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

}  // namespace

QComboBox* newDropDown(QWidget* parent, const QString& name) {
    auto* box = new PageDropDown(parent);
    box->setObjectName(name);
    // StrongFocus means Tab and click; WheelFocus would let the wheel take the focus as well.
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

// Keeps a reference to the page, which must outlive the card. The layout is created before the
// heading and the introduction because addText() appends to it.
SettingsSection::SettingsSection(SettingsPage& page, const QString& objectName,
                                 const QString& title, QString category, const QString& intro)
    : page_(page), category_(std::move(category)) {
    setObjectName(objectName);
    setProperty("glassRole", QStringLiteral("card"));
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(22, 18, 22, 20);
    body_->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = heading->font();
    font.setPointSize(18);
    font.setBold(true);
    heading->setFont(font);
    body_->addWidget(heading);
    if (!intro.isEmpty()) {
        addText(intro);
    }
}

QLabel* SettingsSection::addText(const QString& text, const QString& name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #6B728E;"));
    body_->addWidget(label);
    return label;
}

QLabel* SettingsSection::addTitle(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(0, 6, 0, 0);
    body_->addWidget(label);
    return label;
}

QPushButton* SettingsSection::addButton(const QString& text, const QString& name, bool filled,
                                        bool sameRow) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    if (filled) {
        button->setProperty("glassRole", QStringLiteral("primary"));
    }
    // sameRow joins the latest button row, even if other controls were added below it since.
    // Without an earlier row, a new one is started.
    if (sameRow && buttonRow_ != nullptr) {
        // The last item of the row is the stretch, so the button goes in before it: with one
        // button and the stretch the count is 2, and the new button lands at index 1.
        buttonRow_->insertWidget(buttonRow_->count() - 1, button);
        return button;
    }
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(10);
    buttonRow_->addWidget(button);
    buttonRow_->addStretch();
    body_->addLayout(buttonRow_);
    return button;
}

QCheckBox* SettingsSection::addSwitch(const QString& text, const QString& name,
                                      const QString& subtitle) {
    // Box and subtitle share one row widget, so hiding the row hides both.
    auto* row = new QWidget(this);
    // The row takes the switch's name with "Row" added, so a caller that holds only the returned
    // box can find the row to hide it.
    row->setObjectName(name + QStringLiteral("Row"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(2);
    auto* box = new GlassSwitch(text, row);
    box->setObjectName(name);
    layout->addWidget(box);
    if (!subtitle.isEmpty()) {
        auto* below = new QLabel(subtitle, row);
        below->setObjectName(name + QStringLiteral("Subtitle"));
        below->setWordWrap(true);
        below->setStyleSheet(QStringLiteral("color: #6B728E;"));
        below->setContentsMargins(48, 0, 0, 0);  // under the switch's text
        layout->addWidget(below);
    }
    body_->addWidget(row);
    return box;
}

// The box comes back empty for the caller to fill. As the caption's buddy it receives the focus
// from a shortcut letter in the label.
QComboBox* SettingsSection::addDropDown(const QString& label, const QString& name) {
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(label, this);
    QComboBox* box = newDropDown(this, name);
    caption->setBuddy(box);
    row->addWidget(caption);
    row->addWidget(box, 1);
    body_->addLayout(row);
    return box;
}

void setCheckedQuietly(QCheckBox* box, bool checked) {
    // Blocks the box's signals until the function returns. Without it, a redraw would look like an
    // edit to whoever listens for changes.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

}  // namespace quilp
