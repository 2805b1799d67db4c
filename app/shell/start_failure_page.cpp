/*
 * Builds a static page that shows a fixed notice with the error's text below it, in a card centred
 * on the theme's backdrop.
 */
#include "shell/start_failure_page.h"

#include "ui/glass_theme.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace quilp {

StartFailurePage::StartFailurePage(const QString& errorText, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startFailurePage"));
    auto* label = new QLabel(QStringLiteral("Quilp 启动失败，请检查本地存储权限。\n") + errorText);
    label->setObjectName(QStringLiteral("startFailureText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // By default QLabel guesses whether its text is rich text; an error message with angle
    // brackets in it must appear literally.
    label->setTextFormat(Qt::PlainText);
    // Lets the user select the error text and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, glass::kText);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);

    // The theme's backdrop with one card on it: the same look as every other window, and no more.
    auto* card = new GlassPanel(label, 20, QMargins(28, 24, 28, 24));
    card->setMinimumWidth(480);
    card->setMaximumWidth(600);
    auto* centred = new QWidget;
    auto* centring = new QVBoxLayout(centred);
    centring->setContentsMargins(32, 32, 32, 32);
    // Equal stretches above and below centre the card vertically, while its alignment keeps it
    // from being stretched across the page's width.
    centring->addStretch();
    centring->addWidget(card, 0, Qt::AlignHCenter);
    centring->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new GlassBackdrop(centred));
}

}  // namespace quilp
