#include "settings/extensions_page.h"

#include "common/async.h"
#include "store/extensions.h"
#include "ui/glass_switch.h"
#include "ui/sub_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

ExtensionsPage::ExtensionsPage(ExtensionController& extensions, QWidget* parent)
    : QWidget(parent), extensions_(&extensions) {
    setObjectName(QStringLiteral("extensionsPage"));
    QVBoxLayout* body = buildSubPage(this, QStringLiteral("功能中心"), [this] { return busy_; });
    QWidget* content = body->parentWidget();
    auto* intro =
        new QLabel(QStringLiteral("按需安装和启用常用功能。本地剪切板始终可用。"), content);
    intro->setWordWrap(true);
    body->addWidget(intro);
    errorLabel_ = new QLabel(content);
    errorLabel_->setObjectName(QStringLiteral("error"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #C23B4E;"));
    body->addWidget(errorLabel_);
    progress_ = busyBar(content);
    body->addWidget(progress_);

    for (const ExtensionDefinition& module : ExtensionController::definitions()) {
        auto* card = new QFrame(content);
        card->setObjectName(QStringLiteral("module_") + module.id);
        card->setProperty("glassRole", QStringLiteral("card"));
        auto* cardLayout = new QHBoxLayout(card);
        cardLayout->setContentsMargins(22, 16, 22, 16);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(module.title, card);
        QFont bold = name->font();
        bold.setBold(true);
        bold.setPointSize(14);
        name->setFont(bold);
        QLabel* description = mutedText(module.description, card);
        texts->addWidget(name);
        texts->addWidget(description);
        auto* enabled = new GlassSwitch(QStringLiteral("启用"), card);
        enabled->setObjectName(QStringLiteral("enabled"));
        auto* action = new QPushButton(card);
        action->setObjectName(QStringLiteral("action"));
        action->setCursor(Qt::PointingHandCursor);
        cardLayout->addLayout(texts, 1);
        cardLayout->addWidget(enabled);
        cardLayout->addWidget(action);
        body->addWidget(card);
        cards_.insert(module.id, Card{enabled, action});

        const QString id = module.id;
        connect(enabled, &QCheckBox::clicked, this, [this, id](bool on) {
            runDetached([this, id, on] { return update(id, true, on); });
        });
        connect(action, &QPushButton::clicked, this, [this, id] {
            const bool installed = extensions_ && extensions_->installed(id);
            runDetached([this, id, installed] { return update(id, !installed, !installed); });
        });
    }
    body->addStretch();

    connect(&extensions, &ExtensionController::changed, this, &ExtensionsPage::build);
    build();
}

void ExtensionsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts at the way back, before the cards.
    if (auto* back = findChild<QToolButton*>(QStringLiteral("back"))) {
        back->setFocus(Qt::OtherFocusReason);
    }
}

void ExtensionsPage::build() {
    if (!extensions_) {
        return;
    }
    errorLabel_->setText(error_);
    errorLabel_->setVisible(!error_.isEmpty());
    progress_->setVisible(busy_);
    for (auto card = cards_.cbegin(); card != cards_.cend(); ++card) {
        const bool installed = extensions_->installed(card.key());
        {
            const QSignalBlocker blocker(card->enabled);
            card->enabled->setChecked(extensions_->enabled(card.key()));
        }
        card->enabled->setEnabled(!busy_ && installed);
        card->action->setText(installed ? QStringLiteral("卸载模块") : QStringLiteral("安装模块"));
        card->action->setProperty("glassRole",
                                  installed ? QVariant() : QVariant(QStringLiteral("primary")));
        card->action->style()->unpolish(card->action);
        card->action->style()->polish(card->action);
        card->action->setEnabled(!busy_);
    }
    Q_EMIT updated();
}

QCoro::Task<> ExtensionsPage::update(QString id, bool installed, bool enabled) {
    if (busy_ || !extensions_) {
        co_return;
    }
    QPointer<ExtensionsPage> self(this);
    QPointer<ExtensionController> extensions = extensions_;
    // Controls are disabled while the change is stored; the keyboard comes back afterwards.
    QPointer<QWidget> focus =
        isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    busy_ = true;
    error_.clear();
    build();
    bool failed = false;
    try {
        co_await extensions->setState(id, enabled, installed);
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        error_ = QStringLiteral("模块设置未保存，请检查本地存储权限");
    }
    busy_ = false;
    build();
    if (focus && focus->isEnabled()) {
        focus->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace quilp
