#pragma once

#include "translation/translation_config.h"

#include <QDialog>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace quilp {

// What both provider settings dialogs share: the loading and saving states, the error line and
// the save that shows a failure's text or the dialog's own, and closes the dialog once saved.
class ProviderSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Closing codes besides Accepted (saved): Cancelled for the cancel button; Rejected is a
    // dismissal (Esc, window close).
    static constexpr int Cancelled = 2;

    using QDialog::QDialog;

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& error() const { return error_; }

protected:
    virtual void render() = 0;
    // A MessageError of `write` shows its own text, any other failure `failureText`.
    QCoro::Task<> runSave(QString failureText, std::function<QCoro::Task<>()> write);

    bool loading_ = true;
    bool saving_ = false;
    std::optional<QString> error_;
};

// Edits the chat-completions provider's settings. A token never silently travels to another
// service: changing the endpoint's origin clears it.
class TranslationSettingsDialog : public ProviderSettingsDialog {
    Q_OBJECT
public:
    TranslationSettingsDialog(std::shared_ptr<TranslationSettings> settings,
                              QWidget* parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> save();
    void endpointChanged(const QString& text);
    void useDefaults();

    bool loaded() const { return loaded_; }

private:
    void render() override;

    std::shared_ptr<TranslationSettings> settings_;
    bool loaded_ = false;
    bool tokenHidden_ = true;
    QString endpointOrigin_;

    QWidget* content_;
    QProgressBar* progress_;
    QLineEdit* endpoint_;
    QLineEdit* model_;
    QLineEdit* token_;
    QToolButton* eye_;
    QLineEdit* maxTokens_;
    QCheckBox* vision_;
    QLabel* errorLine_;
    QPushButton* reload_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// Edits Baidu's APP ID and key.
class BaiduTranslationSettingsDialog : public ProviderSettingsDialog {
    Q_OBJECT
public:
    BaiduTranslationSettingsDialog(std::shared_ptr<BaiduTranslationSettings> settings,
                                   QWidget* parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> save();

private:
    void render() override;

    std::shared_ptr<BaiduTranslationSettings> settings_;
    bool secretHidden_ = true;

    QLineEdit* appId_;
    QLineEdit* secret_;
    QToolButton* eye_;
    QProgressBar* progress_;
    QLabel* errorLine_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// Open the dialogs modally over parent without a nested event loop: true when the user saved,
// false when cancelled, none when dismissed otherwise.
QCoro::Task<std::optional<bool>> openTranslationSettings(
    QWidget* parent, std::shared_ptr<TranslationSettings> settings);
QCoro::Task<std::optional<bool>> openBaiduTranslationSettings(
    QWidget* parent, std::shared_ptr<BaiduTranslationSettings> settings);

}  // namespace quilp
