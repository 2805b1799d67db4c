#pragma once

#include "settings/settings_hooks.h"
#include "settings/settings_section.h"

#include "common/version.h"

#include <QCoroTask>
#include <QMap>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quilp {

// "账号与个人管理".
class AccountSection : public SettingsSection {
    Q_OBJECT
public:
    explicit AccountSection(SettingsPage& page);
    void refresh() override;

private:
    QPushButton* profile_;
    QWidget* signedIn_;
};

// "可选功能": the way to the function centre.
class ModulesSection : public SettingsSection {
    Q_OBJECT
public:
    explicit ModulesSection(SettingsPage& page);
};

// "翻译": the default provider and the provider dialogs.
class TranslationSection : public SettingsSection {
    Q_OBJECT
public:
    explicit TranslationSection(SettingsPage& page);
    bool condition() const override;
    void refresh() override;

private:
    void configure(bool baidu);
    QComboBox* source_;
    QPushButton* model_;
    QPushButton* baidu_;
};

// "启动": login startup.
class StartupSection : public SettingsSection {
    Q_OBJECT
public:
    explicit StartupSection(SettingsPage& page);
    void refresh() override;

    // The status line for the controller's startup state.
    static QString statusText(bool enabled, bool blocked, bool registered);

private:
    QCheckBox* enabled_;
    QCheckBox* showOnLogin_;
    QLabel* status_;
    QLabel* target_;
};

// "版本与更新".
class VersionSection : public SettingsSection {
    Q_OBJECT
public:
    explicit VersionSection(SettingsPage& page);
    void refresh() override;

    // The message for the release an update check found.
    static QString checkResult(const std::optional<AppRelease>& release);

private:
    std::optional<AppRelease> release_;
    QPushButton* check_;
    QPushButton* install_;
    QLabel* source_;
};

// "本机使用情况".
class UsageSection : public SettingsSection {
    Q_OBJECT
public:
    explicit UsageSection(SettingsPage& page);
    void refresh() override;

private:
    QCoro::Task<> load();
    QMap<QString, qint64> counts_;
    QLabel* first_;
    QLabel* second_;
};

}  // namespace quilp
