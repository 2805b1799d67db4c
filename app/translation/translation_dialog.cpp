/*
 * Drives one clip through translation by the account service, a chat-completions model or Baidu,
 * and shows the outcome in a Qt widget. A first attempt runs from prepare() through load(), which
 * fetches the provider's settings, to translate(), which picks the backend by sourceMode_.
 * Cancelling, editing or changing a language or provider raises generation_, and a coroutine
 * resuming after a wait compares its own copy before it touches the visible state. Coroutines also
 * hold a QPointer, because the widget may be destroyed while they wait. taskKey_ outlives an
 * attempt, so that a retry of the same account request can carry the same key.
 */
#include "translation_dialog.h"

#include "common/async.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "desktop/clipboard.h"
#include "store/extensions.h"
#include "ui/message_bar.h"

#include <QCoroFuture>
#include <QPlainTextEdit>

namespace quilp {

namespace {

// The first three are provider ids: they go to setTranslationSource() and are compared with what
// translationSource() returns, so a changed spelling would no longer match a stored choice. The
// last is a language code, not a provider.
const QString kOfficial = QStringLiteral("official");
const QString kOwn = QStringLiteral("own");
const QString kBaidu = QStringLiteral("baidu");
const QString kAuto = QStringLiteral("auto");

// Rethrows the stored exception to select a text by its type. AccountApiException is itself a
// MessageError, so its handler must stand first or the codes would never be looked at.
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

}  // namespace

// An id that is neither of the two tested here gets the account label.
QString providerLabel(const QString& id) {
    if (id == kOwn) {
        return QStringLiteral("大模型");
    }
    return id == kBaidu ? QStringLiteral("百度翻译") : QStringLiteral("账号翻译");
}

QString providerMenuLabel(const QString& id) {
    return id == kOwn ? QStringLiteral("自定义大模型") : providerLabel(id);
}

// Starts no attempt; prepare() does that. setOriginalText() writes to input_, so it has to follow
// buildUi(). An image clip leaves the editor empty, which is the state prepare() looks for before
// it recognises text.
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
    // Lowered before the clients are closed: a QPointer to this widget is not yet null here, so a
    // coroutine that resumes now must be stopped by shown_.
    shown_ = false;
    cancelAttempt();
}

QString TranslationDialog::original() const {
    return input_->toPlainText();
}

// setPlainText() emits textChanged before it returns, so the flag is up while handlers run and
// marks the change as the dialog's own, not the user's.
void TranslationDialog::setOriginalText(const QString& text) {
    settingText_ = true;
    input_->setPlainText(text);
    settingText_ = false;
}

void TranslationDialog::cancelAttempt() {
    // Raised before anything is closed, so an attempt that ends during close() already counts as
    // old. Callers reset busy_ themselves, since an old attempt no longer does.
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

// Text in the editor wins, even for an image clip; the image itself is used only while the editor
// is blank. A blank text clip throws, which translate() turns into the shown error.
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
    // Set before the first wait, so a second call during recognition returns at once.
    prepared_ = true;
    QPointer<TranslationDialog> self(this);
    if (clip_.kind == ClipKind::image && original().trimmed().isEmpty()) {
        try {
            if (!clip_.image || context_.channel == nullptr) {
                throw MessageError(QStringLiteral("图片数据不可用"));
            }
            // Typing while the image is recognised moves the generation on: the recognised text
            // then arrives for an old one and must not replace what the user typed.
            const quint64 g = generation_;
            QFuture<Value> recognised =
                context_.channel->invoke(QStringLiteral("ocrImage"), Value(*clip_.image));
            const Value answer = co_await recognised;
            const QString text = answer.toString().trimmed();
            if (self && shown_ && generation_ == g && !text.isEmpty()) {
                setOriginalText(text);
                // An image starts with "zh-CN" as its target; if the recognised text holds Chinese
                // characters, the suggestion becomes "en".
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
        // Only noted here, because co_await is not allowed inside a catch handler and translate()
        // has to be awaited afterwards.
        loaded = false;
    }
    if (!self || !shown_) {
        co_return;
    }
    if (!loaded) {
        // The account provider does not use these settings, so a failed read stops only the other
        // two; for it the defaults stand in.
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
    // Taken after cancelAttempt() has raised the counter: if it goes from 4 to 5, this attempt is
    // 5, and an edit making it 6 causes its outcome to be dropped.
    const quint64 g = generation_;
    QPointer<TranslationDialog> self(this);
    const QString mode = sourceMode_;
    std::shared_ptr<TranslationClient> llm;
    std::shared_ptr<BaiduTranslationClient> baidu;
    llmClient_.reset();
    baiduClient_.reset();
    if (mode == kOwn) {
        // The local pointer keeps the client alive across the wait when a newer attempt resets the
        // member.
        llm = std::make_shared<TranslationClient>(context_.llmOptions);
        llmClient_ = llm;
    } else if (mode == kBaidu) {
        baidu = std::make_shared<BaiduTranslationClient>(context_.baiduUrl, context_.baiduOptions);
        baiduClient_ = baidu;
    }
    busy_ = true;
    cancelled_ = false;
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
            // A key left by an earlier failure is used again; a new one is made only when none is
            // held.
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
                    // Only a missing recogniser gets its own message; other platform errors go on
                    // to the outer handler.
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
                    // Text typed in the meantime is kept; the recognised text fills only a blank
                    // editor.
                    if (original().trimmed().isEmpty()) {
                        setOriginalText(text);
                    }
                    if (sourceLanguage_ == kAuto) {
                        target_ = suggestedTranslationTarget(input);
                    }
                    render();
                }
            }
            // Read after recognition, because that may have changed target_, and only if the
            // dialog still exists.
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
        // The request is finished, so the next one must get a fresh key.
        taskKey_.reset();
        if (shown_ && generation_ == g) {
            result_ = outcome;
            stale_ = false;
        }
    }
    // An older attempt must leave busy_ alone, as it now belongs to the newer one.
    if (shown_ && generation_ == g) {
        busy_ = false;
        render();
    }
}

// Keeps the key for a request still in progress, for messages that speak of a timeout or a failed
// connection, and for unknown exceptions. Other account errors and messages drop it.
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

void TranslationDialog::cancelByUser() {
    if (!busy_) {
        return;
    }
    cancelAttempt();
    busy_ = false;
    cancelled_ = true;
    render();
}

// The old result stays but is marked stale, and the key goes because changed text is a different
// request.
void TranslationDialog::editOriginal(const QString& text) {
    cancelAttempt();
    taskKey_.reset();
    // Must read busy_ before it is cleared: an edit during a run counts as a cancellation, one
    // after a finished run does not.
    cancelled_ = cancelled_ || busy_;
    busy_ = false;
    error_.reset();
    stale_ = true;
    // The target follows the text only while the source is automatic and the user has not picked a
    // target.
    if (sourceLanguage_ == kAuto && !targetChosen_ && !text.trimmed().isEmpty()) {
        target_ = suggestedTranslationTarget(textClipFrom(clip_, text));
    }
    render();
}

// An empty optional leaves that language as it is. Unlike an edit, this discards the result.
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
    // Ends the old provider's attempt without starting another; load() does that once sourceMode_
    // has changed.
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
        // A missing controller is handled like a failed save: the choice still holds for this
        // dialog.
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
    // Both a cancelled and a dismissed settings dialog leave the current attempt and result
    // untouched.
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
        // Saving the model's settings also selects that provider, even if the account service was
        // active before.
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
    // Called last, with no member used after it, so the callback finds the attempt ended and
    // shown_ already false.
    if (onClose_) {
        onClose_();
    }
}

}  // namespace quilp
