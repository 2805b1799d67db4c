#include "translation_dialog.h"

#include "account/extensions.h"
#include "common/async.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "library/clipboard.h"
#include "library/glass_icons.h"
#include "library/glass_theme.h"
#include "library/message_bar.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoroFuture>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>

namespace quilp {

namespace {

const QString kOfficial = QStringLiteral("official");
const QString kOwn = QStringLiteral("own");
const QString kBaidu = QStringLiteral("baidu");
const QString kAuto = QStringLiteral("auto");

QString errorText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AccountApiException& error) {
        if (error.code() == QLatin1String("PROVIDER_NOT_CONFIGURED")) {
            return QStringLiteral("账号翻译服务尚未配置，可切换百度翻译或自定义大模型");
        }
        if (error.code() == QLatin1String("QUOTA_EXHAUSTED")) {
            return QStringLiteral("账号翻译额度已用完，可切换百度翻译或自定义大模型");
        }
        if (error.code() == QLatin1String("REQUEST_IN_PROGRESS")) {
            return QStringLiteral("翻译仍在处理中，请稍后重试");
        }
        return error.message();
    } catch (const MessageError& error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("翻译未完成，请检查接口兼容性或重试");
    }
}

QLabel* label(const QString& text, const char* name, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

}  // namespace

QString providerLabel(const QString& id) {
    if (id == kOwn) {
        return QStringLiteral("大模型");
    }
    return id == kBaidu ? QStringLiteral("百度翻译") : QStringLiteral("账号翻译");
}

QString providerMenuLabel(const QString& id) {
    return id == kOwn ? QStringLiteral("自定义大模型") : providerLabel(id);
}

TranslationDialog::TranslationDialog(Clip clip, std::function<void()> onClose,
                                     TranslationDialogContext context, QWidget* parent)
    : QWidget(parent)
    , clip_(std::move(clip))
    , onClose_(std::move(onClose))
    , context_(std::move(context)) {
    setObjectName(QStringLiteral("translationDialog"));
    sourceMode_ = context_.extensions ? context_.extensions->translationSource() : kOfficial;
    target_ = suggestedTranslationTarget(clip_);
    buildUi();
    if (clip_.kind != ClipKind::image) {
        setOriginalText(clip_.text);
    }
    render();
}

TranslationDialog::~TranslationDialog() {
    shown_ = false;
    cancelAttempt();
}

QString TranslationDialog::original() const {
    return input_->toPlainText();
}

void TranslationDialog::setOriginalText(const QString& text) {
    settingText_ = true;
    input_->setPlainText(text);
    settingText_ = false;
}

void TranslationDialog::cancelAttempt() {
    ++generation_;
    if (llmClient_) {
        llmClient_->close();
    }
    if (baiduClient_) {
        baiduClient_->close();
    }
    if (accountTransport_) {
        accountTransport_->close();
    }
}

Clip TranslationDialog::translationInput() const {
    const QString text = original();
    if (!text.trimmed().isEmpty()) {
        return textClipFrom(clip_, text);
    }
    if (clip_.kind == ClipKind::image) {
        return clip_;
    }
    throw MessageError(QStringLiteral("请输入要翻译的原文"));
}

QCoro::Task<> TranslationDialog::prepare() {
    if (prepared_) {
        co_return;
    }
    prepared_ = true;
    QPointer<TranslationDialog> self(this);
    if (clip_.kind == ClipKind::image && original().trimmed().isEmpty()) {
        try {
            if (!clip_.image || context_.channel == nullptr) {
                throw MessageError(QStringLiteral("图片数据不可用"));
            }
            QFuture<Value> recognised =
                context_.channel->invoke(QStringLiteral("ocrImage"), Value(*clip_.image));
            const Value answer = co_await recognised;
            const QString text = answer.toString().trimmed();
            if (self && shown_ && !text.isEmpty()) {
                setOriginalText(text);
                target_ = suggestedTranslationTarget(textClipFrom(clip_, text));
                render();
            }
        } catch (...) {
            // Recognition is a convenience here: without it the image itself is translated.
        }
    }
    if (self && shown_) {
        co_await load();
    }
}

QCoro::Task<> TranslationDialog::load() {
    QPointer<TranslationDialog> self(this);
    const QString mode = sourceMode_;
    bool loaded = true;
    try {
        if (mode == kBaidu) {
            const BaiduTranslationConfig config = co_await context_.baiduSettings->load();
            if (self) {
                baiduConfig_ = config;
            }
        } else {
            const TranslationConfig config = co_await context_.settings->load();
            if (self) {
                llmConfig_ = config;
            }
        }
    } catch (...) {
        loaded = false;
    }
    if (!self || !shown_) {
        co_return;
    }
    if (!loaded) {
        if (mode != kOfficial) {
            error_ = QStringLiteral("无法读取翻译配置，请先检查设置");
            render();
            co_return;
        }
        llmConfig_ = TranslationConfig::defaults(context_.settings->hosts());
    }
    co_await translate();
}

QCoro::Task<> TranslationDialog::translate() {
    cancelAttempt();
    const quint64 g = generation_;
    QPointer<TranslationDialog> self(this);
    const QString mode = sourceMode_;
    std::shared_ptr<TranslationClient> llm;
    std::shared_ptr<BaiduTranslationClient> baidu;
    llmClient_.reset();
    baiduClient_.reset();
    if (mode == kOwn) {
        llm = std::make_shared<TranslationClient>(context_.llmOptions);
        llmClient_ = llm;
    } else if (mode == kBaidu) {
        baidu = std::make_shared<BaiduTranslationClient>(context_.baiduUrl, context_.baiduOptions);
        baiduClient_ = baidu;
    }
    busy_ = true;
    error_.reset();
    result_.reset();
    render();

    std::exception_ptr failure;
    std::optional<TranslationResult> outcome;
    try {
        Clip input = translationInput();
        if (mode == kOfficial) {
            auto transport = std::make_shared<HttpClient>();
            accountTransport_ = transport;
            if (!taskKey_ && context_.account != nullptr) {
                taskKey_ = context_.account->newTaskKey();
            }
            if (context_.account == nullptr) {
                throw std::runtime_error("no account controller in this process");
            }
            outcome = co_await context_.account->translate(input, sourceLanguage_, target_,
                                                           *taskKey_, transport);
        } else if (mode == kBaidu) {
            if (!baiduConfig_) {
                throw MessageError(QStringLiteral("请先配置百度翻译"));
            }
            const BaiduTranslationConfig config = *baiduConfig_;
            if (input.kind == ClipKind::image) {
                if (!input.image) {
                    throw MessageError(QStringLiteral("图片数据不可用"));
                }
                Value answer;
                try {
                    QFuture<Value> recognised =
                        context_.channel->invoke(QStringLiteral("ocrImage"), Value(*input.image));
                    answer = co_await recognised;
                } catch (const PlatformError& error) {
                    if (error.code() == DesktopChannel::kNotImplementedCode) {
                        throw MessageError(
                            QStringLiteral("当前设备暂不支持图片识字，请使用大模型翻译"));
                    }
                    throw;
                }
                const QString text = answer.toString().trimmed();
                if (text.isEmpty()) {
                    throw MessageError(QStringLiteral("图片中没有识别到文字"));
                }
                input = textClipFrom(clip_, text);
                if (self && shown_ && generation_ == g) {
                    if (original().trimmed().isEmpty()) {
                        setOriginalText(text);
                    }
                    if (sourceLanguage_ == kAuto) {
                        target_ = suggestedTranslationTarget(input);
                    }
                    render();
                }
            }
            const QString source = self ? sourceLanguage_ : kAuto;
            const QString target = self ? target_ : QString();
            outcome = co_await baidu->translate(config, input, source, target);
        } else {
            if (!llmConfig_) {
                throw MessageError(QStringLiteral("请先配置大模型 API"));
            }
            outcome = co_await llm->translate(*llmConfig_, input, sourceLanguage_, target_);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        fail(failure);
        if (shown_ && generation_ == g) {
            error_ = errorText(failure);
        }
    } else {
        taskKey_.reset();
        if (shown_ && generation_ == g) {
            result_ = outcome;
            stale_ = false;
        }
    }
    if (shown_ && generation_ == g) {
        busy_ = false;
        render();
    }
}

void TranslationDialog::fail(std::exception_ptr failure) {
    // The idempotency key survives failures the service may have received the request for.
    try {
        std::rethrow_exception(failure);
    } catch (const AccountApiException& error) {
        if (error.code() != QLatin1String("REQUEST_IN_PROGRESS")) {
            taskKey_.reset();
        }
    } catch (const MessageError& error) {
        if (!error.message().contains(QStringLiteral("超时")) &&
            !error.message().contains(QStringLiteral("无法连接"))) {
            taskKey_.reset();
        }
    } catch (...) {
    }
}

void TranslationDialog::editOriginal(const QString& text) {
    cancelAttempt();
    taskKey_.reset();
    busy_ = false;
    error_.reset();
    stale_ = true;
    if (sourceLanguage_ == kAuto && !targetChosen_ && !text.trimmed().isEmpty()) {
        target_ = suggestedTranslationTarget(textClipFrom(clip_, text));
    }
    render();
}

void TranslationDialog::languageChanged(std::optional<QString> from, std::optional<QString> to,
                                        bool autoTranslate) {
    cancelAttempt();
    taskKey_.reset();
    if (from) {
        sourceLanguage_ = *from;
    }
    if (to) {
        target_ = *to;
        targetChosen_ = true;
    }
    busy_ = false;
    result_.reset();
    error_.reset();
    render();
    if (autoTranslate && shown_) {
        runDetached([self = QPointer<TranslationDialog>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->translate();
            }
        });
    }
}

QCoro::Task<> TranslationDialog::providerChanged(QString id) {
    QPointer<TranslationDialog> self(this);
    languageChanged(std::nullopt, std::nullopt, false);
    sourceMode_ = id;
    if (id == kBaidu) {
        sourceLanguage_ = kAuto;
        const QString text = original();
        target_ = suggestedTranslationTarget(text.trimmed().isEmpty() ? clip_
                                                                      : textClipFrom(clip_, text));
    }
    render();
    try {
        if (context_.extensions == nullptr) {
            throw std::runtime_error("no extension controller");
        }
        co_await context_.extensions->setTranslationSource(id);
    } catch (...) {
        if (self) {
            error_ = QStringLiteral("默认来源未保存，本次选择仍可使用");
            render();
        }
    }
    if (self && shown_) {
        co_await load();
    }
}

QCoro::Task<> TranslationDialog::openProviderSettings() {
    if (!context_.openSettings) {
        co_return;
    }
    QPointer<TranslationDialog> self(this);
    const bool baidu = sourceMode_ == kBaidu;
    const std::optional<bool> saved = co_await context_.openSettings(this, baidu);
    if (!self || !shown_ || saved != true) {
        co_return;
    }
    cancelAttempt();
    busy_ = false;
    result_.reset();
    render();
    if (baidu) {
        co_await load();
    } else {
        co_await providerChanged(kOwn);
    }
}

void TranslationDialog::copyResult() {
    if (!result_ || context_.clipboard == nullptr) {
        return;
    }
    context_.clipboard->writeText(result_->translation);
    notice_->showMessage(QStringLiteral("译文已复制"));
}

void TranslationDialog::close() {
    cancelAttempt();
    shown_ = false;
    if (onClose_) {
        onClose_();
    }
}

void TranslationDialog::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* title = label(QStringLiteral("翻译"), "translationTitle", this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch();
    providerButton_ = new QToolButton(this);
    providerButton_->setObjectName(QStringLiteral("providerButton"));
    providerButton_->setToolTip(QStringLiteral("翻译来源"));
    providerButton_->setPopupMode(QToolButton::InstantPopup);
    providerButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The label carries its own arrow; the style's small corner indicator would be a second one.
    providerButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    providerMenu_ = new QMenu(providerButton_);
    for (const QString& id : {kOfficial, kOwn, kBaidu}) {
        QAction* action = providerMenu_->addAction(providerMenuLabel(id));
        action->setCheckable(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] {
            runDetached([self = QPointer<TranslationDialog>(this), id]() -> QCoro::Task<> {
                if (self) {
                    co_await self->providerChanged(id);
                }
            });
        });
    }
    providerButton_->setMenu(providerMenu_);
    titleRow->addWidget(providerButton_);
    settingsButton_ = new QToolButton(this);
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    settingsButton_->setIcon(glassIcon(GlassIcon::Settings, glass::kMutedText));
    settingsButton_->setAutoRaise(true);
    connect(settingsButton_, &QToolButton::clicked, this, [this] {
        runDetached([self = QPointer<TranslationDialog>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->openProviderSettings();
            }
        });
    });
    titleRow->addWidget(settingsButton_);
    layout->addLayout(titleRow);

    auto* languageRow = new QHBoxLayout;
    languageRow->addWidget(label(QStringLiteral("原文语言"), "sourceLabel", this));
    sourceList_ = new QComboBox(this);
    sourceList_->setObjectName(QStringLiteral("sourceLanguage"));
    languageRow->addWidget(sourceList_);
    languageRow->addSpacing(16);
    languageRow->addWidget(label(QStringLiteral("译文语言"), "targetLabel", this));
    targetList_ = new QComboBox(this);
    targetList_->setObjectName(QStringLiteral("targetLanguage"));
    languageRow->addWidget(targetList_);
    languageRow->addStretch();
    layout->addLayout(languageRow);
    connect(sourceList_, &QComboBox::activated, this, [this](int index) {
        languageChanged(sourceList_->itemData(index).toString(), std::nullopt);
    });
    connect(targetList_, &QComboBox::activated, this, [this](int index) {
        languageChanged(std::nullopt, targetList_->itemData(index).toString());
    });

    auto* inputBox = new QWidget;
    auto* inputLayout = new QVBoxLayout(inputBox);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    auto* inputHead = new QHBoxLayout;
    inputHead->addWidget(label(QStringLiteral("原文 · 可直接修改"), "inputHeading", inputBox));
    inputHead->addStretch();
    staleMark_ = label(QStringLiteral("待重新翻译"), "staleMark", inputBox);
    inputHead->addWidget(staleMark_);
    inputLayout->addLayout(inputHead);
    preview_ = new QLabel(inputBox);
    preview_->setObjectName(QStringLiteral("imagePreview"));
    preview_->setFixedHeight(96);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (clip_.image) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*clip_.image)) {
            preview_->setPixmap(pixmap.scaledToHeight(96, Qt::SmoothTransformation));
        }
    }
    inputLayout->addWidget(preview_);
    input_ = new QPlainTextEdit(inputBox);
    input_->setObjectName(QStringLiteral("originalText"));
    input_->setPlaceholderText(QStringLiteral("在这里修改原文，然后点击重新翻译"));
    input_->setFrameShape(QFrame::NoFrame);
    inputLayout->addWidget(input_, 1);
    connect(input_, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingText_) {
            editOriginal(original());
        }
    });

    auto* resultBox = new QWidget;
    auto* resultLayout = new QVBoxLayout(resultBox);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    auto* resultHead = new QHBoxLayout;
    resultHead->addWidget(label(QStringLiteral("译文"), "resultHeading", resultBox));
    resultHead->addStretch();
    lastResultMark_ = label(QStringLiteral("上次结果"), "lastResultMark", resultBox);
    resultHead->addWidget(lastResultMark_);
    resultLayout->addLayout(resultHead);
    resultBody_ = new QStackedWidget(resultBox);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("translationProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    auto* progressBox = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressBox);
    progressLayout->addStretch();
    progressLayout->addWidget(progress);
    progressLayout->addStretch();
    resultBody_->addWidget(progressBox);
    resultText_ = label(QString(), "resultText", resultBox);
    resultText_->setWordWrap(true);
    resultText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resultText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultBody_->addWidget(resultText_);
    resultLayout->addWidget(resultBody_, 1);

    panes_ = new QBoxLayout(QBoxLayout::LeftToRight);
    panes_->setSpacing(4);
    panes_->addWidget(new GlassPanel(inputBox, 18, QMargins(16, 12, 16, 12)), 1);
    panes_->addWidget(new GlassPanel(resultBox, 18, QMargins(16, 12, 16, 12)), 1);
    layout->addLayout(panes_, 1);

    truncatedNote_ =
        label(QStringLiteral("输出达到 Token 上限，译文可能不完整；可调高上限后重译。"),
              "truncatedNote", this);
    truncatedNote_->setWordWrap(true);
    layout->addWidget(truncatedNote_);
    tokenNote_ = label(QString(), "tokenNote", this);
    layout->addWidget(tokenNote_);

    auto* bottom = new QHBoxLayout;
    auto* hint =
        label(QStringLiteral("修改左侧原文后，可按 Ctrl/⌘ + Enter 重新翻译"), "shortcutHint", this);
    hint->setWordWrap(true);
    bottom->addWidget(hint, 1);
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &TranslationDialog::close);
    bottom->addWidget(closeButton);
    copyButton_ = new QPushButton(QStringLiteral("复制译文"), this);
    copyButton_->setObjectName(QStringLiteral("copyButton"));
    connect(copyButton_, &QPushButton::clicked, this, &TranslationDialog::copyResult);
    bottom->addWidget(copyButton_);
    translateButton_ = new QPushButton(this);
    translateButton_->setObjectName(QStringLiteral("translateButton"));
    translateButton_->setProperty("primary", true);
    const auto run = [this] {
        runDetached([self = QPointer<TranslationDialog>(this)]() -> QCoro::Task<> {
            if (self) {
                co_await self->translate();
            }
        });
    };
    connect(translateButton_, &QPushButton::clicked, this, run);
    bottom->addWidget(translateButton_);
    layout->addLayout(bottom);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
          QKeySequence(Qt::META | Qt::Key_Return), QKeySequence(Qt::META | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, run);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TranslationDialog::close);

    notice_ = new MessageBar(this);
}

void TranslationDialog::renderLanguages() {
    const auto fill = [this](QComboBox* list, const QString& value, bool isTarget) {
        const QSignalBlocker blocker(list);
        list->clear();
        for (const TranslationLanguage& language : translationLanguages()) {
            const QString& code = language.code;
            bool listed = !(isTarget && code == kAuto);
            if (sourceMode_ == kBaidu) {
                listed = listed && (code == kAuto || code == QLatin1String("zh-CN") ||
                                    code == QLatin1String("en"));
            } else if (sourceMode_ == kOfficial) {
                listed = listed && code != QLatin1String("zh-TW") && code != QLatin1String("vi");
            }
            if (listed || code == value) {
                list->addItem(language.name, code);
            }
        }
        list->setCurrentIndex(list->findData(value));
    };
    fill(sourceList_, sourceLanguage_, false);
    fill(targetList_, target_, true);
}

void TranslationDialog::render() {
    providerButton_->setText(providerLabel(sourceMode_) + QStringLiteral(" ▾"));
    for (QAction* action : providerMenu_->actions()) {
        action->setChecked(action->data().toString() == sourceMode_);
    }
    settingsButton_->setToolTip(sourceMode_ == kBaidu ? QStringLiteral("百度翻译设置")
                                                      : QStringLiteral("API 设置"));
    renderLanguages();
    staleMark_->setVisible(stale_);
    lastResultMark_->setVisible(stale_ && result_.has_value());
    preview_->setVisible(clip_.kind == ClipKind::image && clip_.image && height() >= 560);

    resultBody_->setCurrentIndex(busy_ ? 0 : 1);
    QPalette palette = resultText_->palette();
    palette.setColor(QPalette::WindowText, error_ ? glass::kError : glass::kText);
    resultText_->setPalette(palette);
    resultText_->setText(error_    ? *error_
                         : result_ ? result_->translation
                                   : QStringLiteral("正在准备翻译…"));

    truncatedNote_->setVisible(result_ && result_->truncated);
    const bool tokens = result_ && result_->totalTokens.has_value();
    tokenNote_->setVisible(tokens);
    if (tokens) {
        tokenNote_->setText(QStringLiteral("本次使用 %1 Token").arg(*result_->totalTokens));
    }
    copyButton_->setEnabled(result_.has_value());
    translateButton_->setText(result_ ? QStringLiteral("重新翻译") : QStringLiteral("翻译"));
    translateButton_->setEnabled(!busy_ && !(sourceMode_ == kBaidu && !baiduConfig_) &&
                                 !(sourceMode_ == kOwn && !llmConfig_));
    Q_EMIT changed();
}

void TranslationDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    panes_->setDirection(width() >= 600 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    preview_->setVisible(clip_.kind == ClipKind::image && clip_.image && height() >= 560);
}

}  // namespace quilp
