// The widgets of the translation dialog and how its state shows on them.
#include "translation_dialog.h"

#include "common/async.h"
#include "ui/glass_icons.h"
#include "ui/glass_theme.h"
#include "ui/message_bar.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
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

// The first three ids name a provider: they are the data of the menu's actions and the values
// sourceMode_ is compared with. kAuto is a language code instead, matched against the codes of
// translationLanguages().
const QString kOfficial = QStringLiteral("official");
const QString kOwn = QStringLiteral("own");
const QString kBaidu = QStringLiteral("baidu");
const QString kAuto = QStringLiteral("auto");

// The plain text format matters because a label may show translated text: a result holding "<b>"
// is shown as those characters instead of being read as markup.
QLabel* label(const QString& text, const char* name, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setTextFormat(Qt::PlainText);
    return widget;
}

}  // namespace

// Creates the widgets once and wires their signals; the texts, visibility and enabled states that
// depend on the dialog's state are left to render(). render(), renderLanguages() and resizeEvent()
// use the member pointers set here without a null check, so this has to run before them.
void TranslationDialog::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* title = label(QStringLiteral("翻译"), "translationTitle", this);
    QFont titleFont = title->font();
    // The theme sizes fonts in pixels, the system in points: scale whichever the font has.
    if (titleFont.pixelSize() > 0) {
        titleFont.setPixelSize(qRound(titleFont.pixelSize() * 1.35));
    } else {
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    }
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
    // Each action keeps its id as data so that render() can find the one matching sourceMode_.
    // Clicking a checkable action flips its own tick and no action group makes them exclusive, so
    // the ticks are right again once render() has run. The slot captures id by value because the
    // list ends with the loop.
    for (const QString& id : {kOfficial, kOwn, kBaidu}) {
        QAction* action = providerMenu_->addAction(providerMenuLabel(id));
        action->setCheckable(true);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] {
            // The coroutine holds a QPointer, which turns null when the dialog is destroyed, so
            // the call is skipped if the dialog has gone by the time the body runs.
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
    // activated reports a choice made by the user, not a setCurrentIndex() call, so refilling the
    // lists in renderLanguages() does not come back here as a change. The side that was not
    // touched is passed as nullopt.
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
    // A wide picture must not widen its pane: it is shrunk to the pane instead.
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The layout decides the label's width, so the picture is fitted when the label itself gets a
    // Resize event, in eventFilter().
    preview_->installEventFilter(this);
    // Bytes that cannot be decoded leave previewSource_ null, and fitPreview() then draws nothing.
    if (clip_.image) {
        previewSource_.loadFromData(*clip_.image);
    }
    inputLayout->addWidget(preview_);
    input_ = new QPlainTextEdit(inputBox);
    input_->setObjectName(QStringLiteral("originalText"));
    input_->setPlaceholderText(QStringLiteral("在这里修改原文，然后点击重新翻译"));
    input_->setFrameShape(QFrame::NoFrame);
    inputLayout->addWidget(input_, 1);
    // textChanged also fires when code replaces the text. While settingText_ is true such a change
    // is not passed on as an edit by the user.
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
    // The order of insertion is a contract with render(), which selects by index: page 0 is the
    // progress bar with its cancel button, page 1 the text.
    resultBody_ = new QStackedWidget(resultBox);
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("translationProgress"));
    // An empty range turns the bar into a moving busy indicator, as the length of the wait is not
    // known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(6);
    auto* progressBox = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressBox);
    progressLayout->addStretch();
    progressLayout->addWidget(progress);
    // An answer may take up to a minute and a half: the wait can be ended.
    auto* cancel = new QPushButton(QStringLiteral("取消"), progressBox);
    cancel->setObjectName(QStringLiteral("cancelTranslationButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelByUser(); });
    progressLayout->addWidget(cancel, 0, Qt::AlignHCenter);
    progressLayout->addStretch();
    resultBody_->addWidget(progressBox);
    resultText_ = label(QString(), "resultText", resultBox);
    resultText_->setWordWrap(true);
    resultText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    resultText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    resultBody_->addWidget(resultText_);
    resultLayout->addWidget(resultBody_, 1);

    // A plain QBoxLayout rather than a QHBoxLayout, because resizeEvent() changes its direction.
    // Both panes get stretch 1 and so share the room evenly in either direction.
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
        label(QStringLiteral("修改左侧原文后，可按 Ctrl + Enter 重新翻译"), "shortcutHint", this);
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
    translateButton_->setProperty("glassRole", QStringLiteral("primary"));
    // Shared by the button and the shortcuts below. A shortcut does not look at the button's
    // enabled state, so disabling the button does not by itself keep translate() from being
    // called.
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

    // Qt treats the main Return key and the keypad's Enter as different keys, so both are bound.
    // On macOS Qt::CTRL means Command and Qt::META means Control, so the two modifiers cover both
    // habits there.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
          QKeySequence(Qt::META | Qt::Key_Return), QKeySequence(Qt::META | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, run);
    }
    // Esc takes the same path as the close button, so whatever close() triggers happens for both.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &TranslationDialog::close);

    notice_ = new MessageBar(this);
    // The notice sits above the bottom bar, so it never hides "关闭" or the hint.
    notice_->setBottomInset([this, closeButton] { return height() - closeButton->y() + 8; });
}

// Rebuilds both language lists for the current provider, in the order of translationLanguages().
// With Baidu and a source of "vi", the source list offers auto, zh-CN and en, and also vi because
// it is the current value.
void TranslationDialog::renderLanguages() {
    const auto fill = [this](QComboBox* list, const QString& value, bool isTarget) {
        // Clearing and refilling moves the current index several times; the blocker keeps the list
        // from signalling these passing states.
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
            // The current value stays listed even if the provider's filter drops it, so that
            // findData() below can find it and the box shows the real state. A value unknown to
            // translationLanguages() gives index -1, an empty selection.
            if (listed || code == value) {
                list->addItem(language.name, code);
            }
        }
        list->setCurrentIndex(list->findData(value));
    };
    fill(sourceList_, sourceLanguage_, false);
    fill(targetList_, target_, true);
}

// Brings all state-dependent widgets in line with the members, without changing those members
// itself. Code that changes such a member has to call this for the change to show.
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
    // The picture gives way to the text in a low window: at a height of 559 it is hidden, at 560
    // shown. resizeEvent() repeats this condition, so the two have to be changed together.
    preview_->setVisible(clip_.kind == ClipKind::image && clip_.image && height() >= 560);

    resultBody_->setCurrentIndex(busy_ ? 0 : 1);
    QPalette palette = resultText_->palette();
    palette.setColor(QPalette::WindowText, error_ ? glass::kError : glass::kText);
    resultText_->setPalette(palette);
    // The order sets the precedence: an error hides a result that is still held, and a result
    // hides the cancelled text. The last text is for a dialog that has none of the three yet.
    resultText_->setText(error_       ? *error_
                         : result_    ? result_->translation
                         : cancelled_ ? kCancelledText
                                      : QStringLiteral("正在准备翻译…"));

    truncatedNote_->setVisible(result_ && result_->truncated);
    const bool tokens = result_ && result_->totalTokens.has_value();
    tokenNote_->setVisible(tokens);
    if (tokens) {
        tokenNote_->setText(QStringLiteral("本次使用 %1 Token").arg(*result_->totalTokens));
    }
    // Follows result_, not the text on show, so a result that is still held can be copied while an
    // error covers it.
    copyButton_->setEnabled(result_.has_value());
    translateButton_->setText(result_ ? QStringLiteral("重新翻译") : QStringLiteral("翻译"));
    // Baidu and the user's own provider need their configuration before a run; the official one is
    // not held back by either.
    translateButton_->setEnabled(!busy_ && !(sourceMode_ == kBaidu && !baiduConfig_) &&
                                 !(sourceMode_ == kOwn && !llmConfig_));
    // Emitted last, so that a listener finds the widgets already up to date.
    Q_EMIT changed();
}

// Adjusts just what depends on the size. Calling render() instead would rebuild the language lists
// and emit changed() at every step of a resize.
void TranslationDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    panes_->setDirection(width() >= kSideBySideWidth ? QBoxLayout::LeftToRight
                                                     : QBoxLayout::TopToBottom);
    preview_->setVisible(clip_.kind == ClipKind::image && clip_.image && height() >= 560);
}

// The event is observed and not consumed: the base class's answer is returned, so the label still
// handles its own resize.
bool TranslationDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == preview_ && event->type() == QEvent::Resize) {
        fitPreview();
    }
    return QWidget::eventFilter(watched, event);
}

// Scales from previewSource_ each time, not from the pixmap on show, so repeated resizing does not
// add up losses in quality.
void TranslationDialog::fitPreview() {
    if (previewSource_.isNull()) {
        return;
    }
    // A width of at least 1 keeps the target size from being empty before the layout has given the
    // label any room.
    const QSize room(std::max(1, preview_->width()), preview_->height());
    // The largest size with the picture's proportions that fits: 1600x800 in a room of 400x96
    // becomes 192x96, and in 100x96 becomes 100x50. Small pictures grow too: 48x48 in 400x96
    // becomes 96x96.
    const QSize size = previewSource_.size().scaled(room, Qt::KeepAspectRatio);
    // Skips the costly smooth scaling when the fitted size stays the same, as when the pane of the
    // 192x96 picture widens from 400 to 500. The size is enough to compare, since the source
    // picture is loaded once.
    if (preview_->pixmap().size() != size) {
        preview_->setPixmap(
            previewSource_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

}  // namespace quilp
