#pragma once

#include "settings/settings_section.h"

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;

namespace quilp {

// "保存位置": the database path and the move to another folder.
class LocationSection : public SettingsSection {
    Q_OBJECT
public:
    explicit LocationSection(SettingsPage& page);
    void refresh() override;

private:
    QCoro::Task<std::optional<QString>> relocate();
    QLabel* path_;
};

// "导入与导出": the backup file.
class BackupSection : public SettingsSection {
    Q_OBJECT
public:
    explicit BackupSection(SettingsPage& page);

private:
    QCoro::Task<std::optional<QString>> exportAll();
    QCoro::Task<std::optional<QString>> importFile();
};

// "保存期限": the retention period.
class RetentionSection : public SettingsSection {
    Q_OBJECT
public:
    explicit RetentionSection(SettingsPage& page);
    void refresh() override;

private:
    void choose(int index);
    QComboBox* periods_;
};

// "按需清理": the way to the cleanup page.
class CleanupSection : public SettingsSection {
    Q_OBJECT
public:
    explicit CleanupSection(SettingsPage& page);
};

// "Quilp-" + local time as YYYY-MM-DDTHH-MM-SS + ".json".
QString backupFileName(const QDateTime& localTime);

// Same folder by the platform's path rules, after resolving links where the folders exist.
bool sameFolder(const QString& left, const QString& right);

}  // namespace quilp
