#pragma once

#include "store/clip.h"
#include "translation/baidu_translation.h"
#include "translation/translation.h"
#include "translation/translation_config.h"

#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QBoxLayout;

namespace quilp {

class Clipboard;
class DesktopChannel;
class ExtensionController;
class HttpClient;
class MessageBar;

// The account service's translation as the dialog needs it; the account controller provides it.
class AccountTranslator {
public:
    virtual ~AccountTranslator() = default;
    virtual QString newTaskKey() = 0;
    // Fails with AccountApiException, another MessageError, or anything else.
    virtual QCoro::Task<TranslationResult> translate(Clip input, QString source, QString target,
                                                     QString taskKey,
                                                     std::shared_ptr<HttpClient> transport) = 0;
};

struct TranslationDialogContext {
    std::shared_ptr<TranslationSettings> settings;
    std::shared_ptr<BaiduTranslationSettings> baiduSettings;
    ExtensionController* extensions = nullptr;
    // None while there is no account controller in this build: "official" attempts then fail.
    AccountTranslator* account = nullptr;
    DesktopChannel* channel = nullptr;
    Clipboard* clipboard = nullptr;
    TranslationClientOptions llmOptions;
    BaiduTranslationClientOptions baiduOptions;
    QUrl baiduUrl = TranslationHosts().baiduTranslateUrl();
    // Opens the provider's settings dialog: true saved, false cancelled, none dismissed.
    std::function<QCoro::Task<std::optional<bool>>(QWidget* parent, bool baidu)> openSettings;
};

// Translates one clip: the editable original beside the translation, provider and languages to
// choose, a first attempt at once and more on request. Every attempt captures the generation; an
// outcome of an older one is dropped.
class TranslationDialog : public QWidget {
    Q_OBJECT
public:
    // The panes stand side by side from this width on, else one above the other; the window
    // may be made narrower than that, so that the stacked form can be had.
    static constexpr int kSideBySideWidth = 600;
    static constexpr QSize kMinimumSize{480, 460};
    // What the result pane says after an attempt was ended before its answer.
    static inline const QString kCancelledText =
        QStringLiteral("翻译已取消。点击“翻译”或按 Ctrl + Enter 重新开始。");

    TranslationDialog(Clip clip, std::function<void()> onClose, TranslationDialogContext context,
                      QWidget* parent = nullptr);
    ~TranslationDialog() override;

    QCoro::Task<> prepare();
    QCoro::Task<> load();
    QCoro::Task<> translate();
    void editOriginal(const QString& text);
    // Ends the running attempt at the user's word; nothing of it is shown afterwards.
    void cancelByUser();
    void languageChanged(std::optional<QString> from, std::optional<QString> to,
                         bool autoTranslate = true);
    QCoro::Task<> providerChanged(QString id);
    QCoro::Task<> openProviderSettings();
    void copyResult();
    void close();

    const QString& sourceMode() const { return sourceMode_; }
    const QString& sourceLanguage() const { return sourceLanguage_; }
    const QString& target() const { return target_; }
    QString original() const;
    const std::optional<TranslationResult>& result() const { return result_; }
    const std::optional<QString>& error() const { return error_; }
    bool busy() const { return busy_; }
    bool stale() const { return stale_; }
    const std::optional<QString>& taskKey() const { return taskKey_; }
    quint64 generation() const { return generation_; }

Q_SIGNALS:
    // The state changed and the screen was rebuilt.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fitPreview();

private:
    void cancelAttempt();
    Clip translationInput() const;
    void setOriginalText(const QString& text);
    void fail(std::exception_ptr failure);
    void render();
    void renderLanguages();
    void buildUi();
    bool shown() const { return shown_; }

    Clip clip_;
    std::function<void()> onClose_;
    TranslationDialogContext context_;

    QString sourceMode_;
    QString sourceLanguage_ = QStringLiteral("auto");
    QString target_;
    std::optional<TranslationConfig> llmConfig_;
    std::optional<BaiduTranslationConfig> baiduConfig_;
    std::shared_ptr<TranslationClient> llmClient_;
    std::shared_ptr<BaiduTranslationClient> baiduClient_;
    std::shared_ptr<HttpClient> accountTransport_;
    std::optional<QString> taskKey_;
    std::optional<TranslationResult> result_;
    std::optional<QString> error_;
    bool busy_ = false;
    // The last attempt was ended before its answer (by the cancel button or an edit).
    bool cancelled_ = false;
    bool stale_ = false;
    bool targetChosen_ = false;
    bool shown_ = true;
    bool prepared_ = false;
    bool settingText_ = false;
    quint64 generation_ = 0;

    QToolButton* providerButton_ = nullptr;
    QMenu* providerMenu_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QComboBox* sourceList_ = nullptr;
    QComboBox* targetList_ = nullptr;
    QBoxLayout* panes_ = nullptr;
    QLabel* staleMark_ = nullptr;
    QLabel* preview_ = nullptr;
    QPixmap previewSource_;
    QPlainTextEdit* input_ = nullptr;
    QLabel* lastResultMark_ = nullptr;
    QStackedWidget* resultBody_ = nullptr;
    QLabel* resultText_ = nullptr;
    QLabel* truncatedNote_ = nullptr;
    QLabel* tokenNote_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* translateButton_ = nullptr;
    MessageBar* notice_ = nullptr;
};

// The provider ids and the label each shows on the provider button and in its menu.
QString providerLabel(const QString& id);
QString providerMenuLabel(const QString& id);

}  // namespace quilp
