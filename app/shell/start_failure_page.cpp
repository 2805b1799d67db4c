/*
 * Shows a fixed notice followed by the given error text, centred in one label that fills the page.
 */
#include "shell/start_failure_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quilp {

StartFailurePage::StartFailurePage(const QString& errorText, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startFailurePage"));
    auto* label =
        new QLabel(QStringLiteral("Quilp 启动失败，请检查本地存储权限。\n") + errorText, this);
    label->setObjectName(QStringLiteral("startFailureText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // The error text appears literally, even where it looks like markup, and the user can select
    // it for copying.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addWidget(label);
}

}  // namespace quilp
