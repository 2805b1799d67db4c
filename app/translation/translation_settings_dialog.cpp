/*
 * Lets the user edit the access settings of two translation providers, each in a modal dialog that
 * reads its store when it opens and writes it on saving. The reading and writing are coroutines:
 * they set the shared loading, saving and error state, call render() to show it, await the store
 * and render again. A dialog can be destroyed during such a wait, so its members are touched
 * afterwards only once a QPointer shows it is still there. A successful save accepts the dialog,
 * and the closing code then travels through runModal() to the caller awaiting the outcome.
 */
#include "translation_settings_dialog.h"

#include "common/async.h"
#include "common/errors.h"
#include "ui/glass_switch.h"
#include "ui/glass_theme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace quilp {

namespace {

// Word wrap lets the long explanations fit the dialogs' fixed widths. The muted colour is set on a
// copy of the label's own palette, so its other colours stay as they were.
QLabel* text(const QString& content, QWidget* parent, bool muted = false) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (muted) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, glass::kMutedText);
        label->setPalette(palette);
    }
    return label;
}

QLabel* errorLine(QWidget* parent) {
    auto* label = text(QString(), parent);
    label->setObjectName(QStringLiteral("errorLine"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, glass::kError);
    label->setPalette(palette);
    return label;
}

// Starts masked; each dialog's render() switches the echo mode later. The hints ask input methods
// not to predict from, store or capitalise what is typed.
QLineEdit* secretInput(QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setEchoMode(QLineEdit::Password);
    input->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    return input;
}

QProgressBar* busyBar(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("busyBar"));
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    return bar;
}

// Turns the dialog's finished signal into a future, so the caller is suspended while the event
// loop keeps running. The closing codes map as follows: Accepted (1) gives true, Rejected (0)
// gives nullopt, and ProviderSettingsDialog::Cancelled (2) gives false.
QCoro::Task<std::optional<bool>> runModal(QDialog* dialog) {
    // Shared between this coroutine and the slots, so that both values live as long as any of them
    // needs them. The initial Rejected is what remains if the dialog is destroyed without
    // reporting a result.
    auto code = std::make_shared<int>(QDialog::Rejected);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> finished = done->future();
    QObject::connect(dialog, &QDialog::finished, dialog, [code, done](int result) {
        *code = result;
        done->finish();
    });
    // A dialog destroyed without finishing counts as dismissed.
    QObject::connect(dialog, &QObject::destroyed, [done] {
        // After a normal close the dialog is deleted too, so this slot runs with the promise
        // already finished and must not finish it again.
        if (!done->future().isFinished()) {
            done->finish();
        }
    });
    // The dialog deletes itself once closed, so nobody has to own it. For the same reason the code
    // after the co_await reads the saved result and never the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    co_await finished;
    if (*code == QDialog::Rejected) {
        co_return std::nullopt;
    }
    co_return *code == QDialog::Accepted;
}

}  // namespace

// Runs `write` with the dialog shown as saving. On failure the dialog stays open with the error
// and the entered values, so the user can try again; on success it closes through accept().
QCoro::Task<> ProviderSettingsDialog::runSave(QString failureText,
                                              std::function<QCoro::Task<>()> write) {
    // Lives in the coroutine's frame, which can outlast the dialog, and tells after the wait
    // whether `this` may still be used.
    QPointer<ProviderSettingsDialog> self(this);
    saving_ = true;
    error_.reset();
    render();
    bool saved = false;
    try {
        // `write` is a by-value parameter and so stays in this frame until the write has ended.
        // That is needed because the coroutine it starts reads its captures from the function
        // object.
        co_await write();
        saved = true;
    } catch (const MessageError& failure) {
        if (self) {
            error_ = failure.message();
        }
    } catch (...) {
        if (self) {
            error_ = failureText;
        }
    }
    if (!self) {
        co_return;
    }
    saving_ = false;
    render();
    // Closing comes after saving_ has been cleared and shown, so whoever reacts to the close finds
    // the dialog no longer saving.
    if (saved) {
        accept();
    }
}

// Builds the form, then the buttons and the error line, and calls render() once all the widgets it
// touches exist. loading_ starts out true, so the first render already shows the form as busy,
// before load() is started at the end.
TranslationSettingsDialog::TranslationSettingsDialog(std::shared_ptr<TranslationSettings> settings,
                                                     QWidget* parent)
    : ProviderSettingsDialog(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("translationSettingsDialog"));
    setWindowTitle(QStringLiteral("大模型 API 设置"));
    setModal(true);
    setFixedWidth(620);

    // The whole form sits in one widget, so render() can disable all the inputs with a single call
    // while the buttons outside it keep their own states.
    content_ = new QWidget;
    auto* form = new QVBoxLayout(content_);
    form->setContentsMargins(20, 16, 20, 8);
    form->setSpacing(8);
    form->addWidget(
        text(QStringLiteral("支持 MiniMax 和第三方 OpenAI Chat Completions 兼容接口。"
                            "Token 可稍后填写，保存在本机系统安全存储，剪贴板备份不包含此配置。"),
             content_));
    progress_ = busyBar(content_);
    form->addWidget(progress_);
    auto* defaults = new QPushButton(QStringLiteral("使用 MiniMax 默认配置"), content_);
    defaults->setObjectName(QStringLiteral("defaultsButton"));
    connect(defaults, &QPushButton::clicked, this, &TranslationSettingsDialog::useDefaults);
    form->addWidget(defaults, 0, Qt::AlignLeft);

    form->addWidget(text(QStringLiteral("接口地址"), content_));
    endpoint_ = new QLineEdit(content_);
    endpoint_->setObjectName(QStringLiteral("endpointInput"));
    form->addWidget(endpoint_);
    form->addWidget(text(QStringLiteral("完整接口，或以 /v1 结尾的 Base URL"), content_, true));
    // textEdited reports typing and not setText(), so filling the field in load() does not count
    // as a change of service and leaves the token alone.
    connect(endpoint_, &QLineEdit::textEdited, this, &TranslationSettingsDialog::endpointChanged);

    form->addWidget(text(QStringLiteral("模型名称"), content_));
    model_ = new QLineEdit(content_);
    model_->setObjectName(QStringLiteral("modelInput"));
    model_->setPlaceholderText(QStringLiteral("MiniMax-M3 / 自定义模型"));
    form->addWidget(model_);

    form->addWidget(text(QStringLiteral("API Token / API Key"), content_));
    auto* tokenRow = new QHBoxLayout;
    token_ = secretInput(content_);
    token_->setObjectName(QStringLiteral("tokenInput"));
    token_->setPlaceholderText(QStringLiteral("可稍后填写；清空并保存即可移除"));
    tokenRow->addWidget(token_, 1);
    eye_ = new QToolButton(content_);
    eye_->setObjectName(QStringLiteral("tokenEye"));
    connect(eye_, &QToolButton::clicked, this, [this] {
        tokenHidden_ = !tokenHidden_;
        render();
    });
    tokenRow->addWidget(eye_);
    form->addLayout(tokenRow);

    form->addWidget(text(QStringLiteral("最大输出 Token"), content_));
    maxTokens_ = new QLineEdit(content_);
    maxTokens_->setObjectName(QStringLiteral("maxTokensInput"));
    // Accepts digits or an empty field, so "8192" can be typed and "-1" or "8k" cannot. It sets no
    // upper limit; save() deals with numbers that do not fit an int.
    maxTokens_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), maxTokens_));
    form->addWidget(maxTokens_);
    form->addWidget(text(QStringLiteral("默认 8192，实际可用上限由模型决定"), content_, true));

    vision_ = new GlassSwitch(QStringLiteral("模型支持图片翻译"), content_);
    vision_->setObjectName(QStringLiteral("visionSwitch"));
    vision_->setChecked(true);
    form->addWidget(vision_);
    form->addWidget(
        text(QStringLiteral("第三方接口需要选择支持图片输入的视觉模型。"), content_, true));
    form->addWidget(text(QStringLiteral("打开翻译时会自动发送所选内容到当前翻译接口。"
                                        "本地模型可使用 localhost 地址。"),
                         content_, true));
    form->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 16);
    buttons->addStretch();
    reload_ = new QPushButton(QStringLiteral("重新读取"), this);
    reload_->setObjectName(QStringLiteral("reloadButton"));
    connect(reload_, &QPushButton::clicked, this, [this] {
        runDetached([self = QPointer<TranslationSettingsDialog>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->load();
            }
        });
    });
    buttons->addWidget(reload_);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Closes with its own code instead of reject(), which lets runModal() tell the cancel button
    // from Esc or a closed window.
    connect(cancel_, &QPushButton::clicked, this, [this] { done(Cancelled); });
    buttons->addWidget(cancel_);
    save_ = new QPushButton(QStringLiteral("保存 API 设置"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setProperty("glassRole", QStringLiteral("primary"));
    connect(save_, &QPushButton::clicked, this, [this] {
        runDetached([self = QPointer<TranslationSettingsDialog>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->save();
            }
        });
    });
    buttons->addWidget(save_);

    // Beside the buttons, outside the scrolled form: a failure is read whole whatever the window's
    // height, without scrolling to it.
    errorLine_ = errorLine(this);
    auto* errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(20, 8, 20, 0);
    errorRow->addWidget(errorLine_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll, 1);
    layout->addLayout(errorRow);
    layout->addLayout(buttons);
    render();
    // Tall enough for the whole form, so the scroll bar shows only on a small screen.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Nine tenths of the usable height, or 640 if no screen is known. With 1000 available the
    // limit is 900, so a form of 700 with buttons of 60 opens at 700 + 60 + 8 = 768. With 800
    // available the limit is 720 and the form scrolls.
    const int room = screen ? screen->availableGeometry().height() * 9 / 10 : 640;
    resize(620, std::min(room, content_->sizeHint().height() + buttons->sizeHint().height() + 8));
    runDetached([self = QPointer<TranslationSettingsDialog>(this)]() -> QCoro::Task<> {
        if (self) {
            co_await self->load();
        }
    });
}

// Fills the form from the store. If reading fails, loaded_ stays false, which keeps saving
// disabled, so fields that were never filled cannot overwrite the stored settings; render() then
// offers the reload button.
QCoro::Task<> TranslationSettingsDialog::load() {
    QPointer<TranslationSettingsDialog> self(this);
    loading_ = true;
    error_.reset();
    render();
    try {
        const TranslationConfig config = co_await settings_->load();
        // The dialog may have been destroyed during the wait, and the lines below write to its
        // widgets.
        if (!self) {
            co_return;
        }
        endpoint_->setText(config.endpoint);
        model_->setText(config.model);
        token_->setText(config.token);
        maxTokens_->setText(QString::number(config.maxTokens));
        // Remembers which service the loaded token belongs to, as the reference for
        // endpointChanged().
        endpointOrigin_ = endpointOrigin(config.endpoint);
        vision_->setChecked(config.vision);
        loaded_ = true;
    } catch (...) {
        if (self) {
            error_ = QStringLiteral("无法读取系统安全存储，请检查应用权限后重试");
        }
    }
    if (self) {
        loading_ = false;
        render();
    }
}

// Clears the token when the endpoint moves from one known origin to another. An edit that leaves
// the origin the same keeps it, and the first origin ever seen is taken over without clearing
// anything. The message stays until the next load or save resets error_.
void TranslationSettingsDialog::endpointChanged(const QString& endpoint) {
    const QString origin = endpointOrigin(endpoint);
    if (!origin.isEmpty() && !endpointOrigin_.isEmpty() && origin != endpointOrigin_) {
        token_->clear();
        error_ = QStringLiteral("服务地址已变更，请重新填写对应平台的 Token");
    }
    // Text without an origin, such as an emptied field, does not replace the remembered one.
    // Someone who clears the field and then enters another service is therefore still compared
    // with the old service, and the token is cleared.
    if (!origin.isEmpty()) {
        endpointOrigin_ = origin;
    }
    render();
}

void TranslationSettingsDialog::useDefaults() {
    const TranslationConfig defaults = TranslationConfig::defaults(settings_->hosts());
    // Called by hand because setText() does not emit textEdited; without it the token of another
    // service would stay in the form next to the default endpoint. Nothing is stored until the
    // user saves.
    endpointChanged(defaults.endpoint);
    endpoint_->setText(defaults.endpoint);
    model_->setText(defaults.model);
    maxTokens_->setText(QString::number(defaults.maxTokens));
    vision_->setChecked(true);
}

QCoro::Task<> TranslationSettingsDialog::save() {
    // Named values: g++ 12 mishandles temporaries inside a co_await expression.
    const QString failureText =
        QStringLiteral("安全存储写入失败，请检查本机权限；Token 未写入剪贴板数据库");
    // The fields are read when runSave() calls this, and all of them before the co_await, so the
    // dialog is not needed during the write. The captured copy of settings_ keeps the store's
    // object alive even if the dialog is destroyed meanwhile.
    std::function<QCoro::Task<>()> write = [this, settings = settings_]() -> QCoro::Task<> {
        TranslationConfig config;
        config.endpoint = endpoint_->text().trimmed();
        config.model = model_->text().trimmed();
        config.token = token_->text().trimmed();
        bool number = false;
        // Conversion fails for an empty field and for a number too large for an int: "4096" gives
        // 4096, while "" and "99999999999" both give 0.
        const int maxTokens = maxTokens_->text().toInt(&number, 10);
        config.maxTokens = number ? maxTokens : 0;
        config.vision = vision_->isChecked();
        // Runs before the store is touched, and inside runSave()'s try block: an exception thrown
        // here ends the write and appears on the error line.
        config.validate(false);
        co_await settings->save(config);
    };
    co_await runSave(failureText, std::move(write));
}

// Derives every widget state from the flags and error_, so it has to be called after each change
// to them.
void TranslationSettingsDialog::render() {
    const bool idle = !loading_ && !saving_;
    progress_->setVisible(!idle);
    content_->setEnabled(idle);
    token_->setEchoMode(tokenHidden_ ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setToolTip(tokenHidden_ ? QStringLiteral("显示 Token") : QStringLiteral("隐藏 Token"));
    eye_->setText(tokenHidden_ ? QStringLiteral("显示") : QStringLiteral("隐藏"));
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    // Offered once a load has ended without success; after a successful one there is nothing left
    // to retry.
    reload_->setVisible(!loaded_ && !loading_);
    // Waiting for a load can be given up, but the button is off while a write is under way.
    cancel_->setEnabled(!saving_);
    save_->setEnabled(loaded_ && idle);
}

// The form is short enough to do without a scroll area, so the widgets are direct children of the
// dialog. As in the other dialog, render() comes after the last widget is made, and load() after
// that.
BaiduTranslationSettingsDialog::BaiduTranslationSettingsDialog(
    std::shared_ptr<BaiduTranslationSettings> settings, QWidget* parent)
    : ProviderSettingsDialog(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("baiduSettingsDialog"));
    setWindowTitle(QStringLiteral("百度翻译设置"));
    setModal(true);
    setFixedWidth(500);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(text(QStringLiteral("在百度翻译开放平台开通通用文本翻译 API 后，填写 APP ID "
                                          "和密钥。凭据只保存在本机系统安全存储。"),
                           this));
    layout->addWidget(text(QStringLiteral("APP ID"), this));
    appId_ = new QLineEdit(this);
    appId_->setObjectName(QStringLiteral("appIdInput"));
    layout->addWidget(appId_);
    layout->addWidget(text(QStringLiteral("密钥"), this));
    auto* secretRow = new QHBoxLayout;
    secret_ = secretInput(this);
    secret_->setObjectName(QStringLiteral("secretInput"));
    secretRow->addWidget(secret_, 1);
    eye_ = new QToolButton(this);
    eye_->setObjectName(QStringLiteral("secretEye"));
    connect(eye_, &QToolButton::clicked, this, [this] {
        secretHidden_ = !secretHidden_;
        render();
    });
    secretRow->addWidget(eye_);
    layout->addLayout(secretRow);
    progress_ = busyBar(this);
    layout->addWidget(progress_);
    errorLine_ = errorLine(this);
    layout->addWidget(errorLine_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel_, &QPushButton::clicked, this, [this] { done(Cancelled); });
    buttons->addWidget(cancel_);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setProperty("glassRole", QStringLiteral("primary"));
    connect(save_, &QPushButton::clicked, this, [this] {
        runDetached([self = QPointer<BaiduTranslationSettingsDialog>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->save();
            }
        });
    });
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    render();
    runDetached([self = QPointer<BaiduTranslationSettingsDialog>(this)]() -> QCoro::Task<> {
        if (self) {
            co_await self->load();
        }
    });
}

// Fills both fields from the store. No loaded flag is kept here: after a failed read the error is
// shown, the fields become editable again and new credentials can be saved.
QCoro::Task<> BaiduTranslationSettingsDialog::load() {
    QPointer<BaiduTranslationSettingsDialog> self(this);
    loading_ = true;
    error_.reset();
    render();
    try {
        const BaiduTranslationConfig config = co_await settings_->load();
        if (self) {
            appId_->setText(config.appId);
            secret_->setText(config.secretKey);
        }
    } catch (...) {
        if (self) {
            error_ = QStringLiteral("无法读取系统安全存储");
        }
    }
    if (self) {
        loading_ = false;
        render();
    }
}

// Hands the trimmed fields to the store without checking them here; failures are reported by
// runSave().
QCoro::Task<> BaiduTranslationSettingsDialog::save() {
    const QString failureText = QStringLiteral("凭据未保存，请检查系统安全存储");
    // Both fields are read before the wait, and the captured copy of settings_ keeps the store's
    // object alive if the dialog goes away during it.
    std::function<QCoro::Task<>()> write = [this, settings = settings_]() -> QCoro::Task<> {
        // A named value: g++ 12 mishandles braced temporaries inside a co_await
        // expression.
        const BaiduTranslationConfig config{appId_->text().trimmed(), secret_->text().trimmed()};
        co_await settings->save(config);
    };
    co_await runSave(failureText, std::move(write));
}

// There is no common container to disable, so each field is switched on its own. The button that
// reveals the key stays usable throughout.
void BaiduTranslationSettingsDialog::render() {
    const bool idle = !loading_ && !saving_;
    appId_->setEnabled(idle);
    secret_->setEnabled(idle);
    secret_->setEchoMode(secretHidden_ ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setToolTip(secretHidden_ ? QStringLiteral("显示密钥") : QStringLiteral("隐藏密钥"));
    eye_->setText(secretHidden_ ? QStringLiteral("显示") : QStringLiteral("隐藏"));
    progress_->setVisible(!idle);
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    cancel_->setEnabled(!saving_);
    // Depends on being idle alone, unlike the other dialog, which also requires a successful load.
    save_->setEnabled(idle);
}

// The raw new is balanced by runModal(), which makes the dialog delete itself on closing.
// `settings` is moved into the dialog, which shares ownership of the store for as long as it
// lives.
QCoro::Task<std::optional<bool>> openTranslationSettings(
    QWidget* parent, std::shared_ptr<TranslationSettings> settings) {
    co_return co_await runModal(new TranslationSettingsDialog(std::move(settings), parent));
}

QCoro::Task<std::optional<bool>> openBaiduTranslationSettings(
    QWidget* parent, std::shared_ptr<BaiduTranslationSettings> settings) {
    co_return co_await runModal(new BaiduTranslationSettingsDialog(std::move(settings), parent));
}

}  // namespace quilp
