/*
 * Shows one card per extension definition, with a check box to enable the module and a button to
 * install or remove it. The constructor makes the widgets once; build() then refreshes them from
 * the controller and from the page's own busy_ and error_, both on the controller's changed signal
 * and around an update. A click starts update() detached, which disables the controls, awaits
 * setState and redraws with the result. The page can be destroyed during that wait, so update()
 * checks for this before it touches members again.
 */
#include "account/extensions_page.h"

#include "account/extensions.h"
#include "common/async.h"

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("glassRole", QStringLiteral("titleBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 8, 14, 8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("back"));
    back->setToolTip(QStringLiteral("返回"));
    back->setArrowType(Qt::LeftArrow);
    back->setAutoRaise(true);
    // Leaving is ignored while a change is being stored, so the page is still there to show a
    // failure.
    connect(back, &QToolButton::clicked, this, [this] {
        if (!busy_) {
            deleteLater();
        }
    });
    auto* title = new QLabel(QStringLiteral("功能中心"), bar);
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setProperty("glassRole", QStringLiteral("title"));
    barLayout->addWidget(back);
    barLayout->addWidget(title);
    barLayout->addStretch();
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(22, 18, 22, 18);
    body->setSpacing(12);
    auto* intro =
        new QLabel(QStringLiteral("按需安装和启用常用功能。本地剪切板始终可用。"), content);
    intro->setWordWrap(true);
    body->addWidget(intro);
    errorLabel_ = new QLabel(content);
    errorLabel_->setObjectName(QStringLiteral("error"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #C23B4E;"));
    body->addWidget(errorLabel_);
    progress_ = new QProgressBar(content);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt show a moving busy bar without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    body->addWidget(progress_);

    // Only the two controls whose state changes go into cards_, keyed by module id, where build()
    // finds them; title and description are set once here.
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
        auto* description = new QLabel(module.description, card);
        description->setWordWrap(true);
        description->setStyleSheet(QStringLiteral("color: #6B728E;"));
        texts->addWidget(name);
        texts->addWidget(description);
        auto* enabled = new QCheckBox(QStringLiteral("启用"), card);
        enabled->setObjectName(QStringLiteral("enabled"));
        enabled->setCursor(Qt::PointingHandCursor);
        auto* action = new QPushButton(card);
        action->setObjectName(QStringLiteral("action"));
        action->setCursor(Qt::PointingHandCursor);
        cardLayout->addLayout(texts, 1);
        cardLayout->addWidget(enabled);
        cardLayout->addWidget(action);
        body->addWidget(card);
        cards_.insert(module.id, Card{enabled, action});

        // The lambdas outlive the loop's module reference, so they hold their own copy of the id.
        const QString id = module.id;
        // setChecked does not emit clicked, so the refresh in build() cannot start another update.
        connect(enabled, &QCheckBox::clicked, this, [this, id](bool on) {
            runDetached([this, id, on] { return update(id, true, on); });
        });
        // The state is read at the moment of the click. A missing module becomes installed and
        // enabled, update(id, true, true); an installed one becomes neither, update(id, false,
        // false).
        connect(action, &QPushButton::clicked, this, [this, id] {
            const bool installed = extensions_ && extensions_->installed(id);
            runDetached([this, id, installed] { return update(id, !installed, !installed); });
        });
    }
    body->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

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

// Can also run in the middle of an update, when the controller signals a change; the controls then
// stay disabled because busy_ is still set.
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
            // Setting the box from code must not look like a user's change to anything connected
            // to its signals.
            const QSignalBlocker blocker(card->enabled);
            card->enabled->setChecked(extensions_->enabled(card.key()));
        }
        card->enabled->setEnabled(!busy_ && installed);
        card->action->setText(installed ? QStringLiteral("卸载模块") : QStringLiteral("安装模块"));
        card->action->setProperty("glassRole",
                                  installed ? QVariant() : QVariant(QStringLiteral("primary")));
        // Qt does not re-evaluate style rules when a dynamic property changes; taking the style
        // off and putting it on again makes the new glassRole visible.
        card->action->style()->unpolish(card->action);
        card->action->style()->polish(card->action);
        card->action->setEnabled(!busy_);
    }
    Q_EMIT updated();
}

// Calls made during a running update are dropped, not queued. The id is taken by value because the
// coroutine must keep it after the lambda that started it is gone. A failure of setState ends as
// text on the page, not as an exception.
QCoro::Task<> ExtensionsPage::update(QString id, bool installed, bool enabled) {
    if (busy_ || !extensions_) {
        co_return;
    }
    QPointer<ExtensionsPage> self(this);
    QPointer<ExtensionController> extensions = extensions_;
    // Controls are disabled while the change is stored; the keyboard comes back afterwards.
    QPointer<QWidget> focus =
        isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
    // Set before the first suspension, so a second click finds it. The build() below also puts a
    // clicked box back to the controller's state until the change is stored.
    busy_ = true;
    error_.clear();
    build();
    bool failed = false;
    try {
        co_await extensions->setState(id, enabled, installed);
    } catch (...) {
        // Only noted here, because error_ belongs to a page that may no longer exist; the message
        // is set after that check.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        error_ = QStringLiteral("模块设置未保存，请检查本地存储权限");
    }
    // Cleared before build(), which then enables the controls again; the focus returns only to an
    // enabled widget.
    busy_ = false;
    build();
    if (focus && focus->isEnabled()) {
        focus->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace quilp
