#include "settings/storage_sections.h"

#include "settings/cleanup_page.h"
#include "settings/dialogs.h"
#include "settings/settings_page.h"

#include "desktop/desktop.h"
#include "store/extensions.h"

#include "common/errors.h"
#include "common/private_files.h"
#include "store/backup.h"
#include "store/retention.h"
#include "store/store.h"

#include <QComboBox>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QtConcurrent>

namespace quilp {

namespace {

// canonicalFilePath() resolves links and ".." but is empty for a path that does not exist. Such a
// path is only made absolute and tidied as text, so "/a/b/../c" becomes "/a/c".
QString normalisedFolder(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The file's bytes, or the failure text; never more than the backup limit plus one byte.
struct ReadResult {
    QByteArray bytes;
    QString error;
    bool tooLarge = false;
};

// Runs on a worker thread and touches no widget. A failure comes back in error, with no bytes.
ReadResult readBackupFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, file.errorString(), false};
    }
    ReadResult result;
    // One byte beyond the limit is enough to tell the cases apart without loading a huge file: a
    // file of exactly the limit passes, one byte more sets tooLarge.
    result.bytes = file.read(backup::kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        return {{}, file.errorString(), false};
    }
    result.tooLarge = result.bytes.size() > backup::kMaxFileBytes;
    return result;
}

// Returns an empty string on success and the error text otherwise. QSaveFile writes to a temporary
// file and replaces the target only in commit(), so a failed export leaves an existing backup as
// it was.
QString writeBackupFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // Done before the first byte is written, so the content does not exist under wider
    // permissions.
    restrictOpenFile(file);  // the history in plain text: its user's alone
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return file.errorString();
    }
    return {};
}

const QString kTooLarge = QStringLiteral("备份文件超过 256 MB");

}  // namespace

// The time uses hyphens because Windows allows no colon in file names: 14:07:09 ends the name with
// "T14-07-09.json".
QString backupFileName(const QDateTime& localTime) {
    return QStringLiteral("Quilp-") + localTime.toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss")) +
           QStringLiteral(".json");
}

// Two spellings of one existing folder, for example a link and its target, count as the same.
bool sameFolder(const QString& left, const QString& right) {
    return normalisedFolder(left) == normalisedFolder(right);
}

LocationSection::LocationSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("locationSection"), QStringLiteral("保存位置"),
                      QStringLiteral("storage")) {
    path_ = addText(QString(), QStringLiteral("databasePath"));
    // Removes the grey that addText() sets, so the path appears in the normal text colour.
    path_->setStyleSheet(QString());
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addText(
        QStringLiteral("选择新目录会迁移全部历史和设置。原文件保留作为副本；目标目录已有数据库"
                       "时不会覆盖。"));
    QPushButton* move = addButton(QStringLiteral("更换保存目录"), QStringLiteral("relocate"));
    connect(move, &QPushButton::clicked, this,
            [this] { this->page().perform([this] { return relocate(); }); });
}

void LocationSection::refresh() {
    path_->setText(QDir::toNativeSeparators(page().store()->databasePath()));
}

// Asks for a folder, compares it with the current one and lets the store move itself. After the
// dialog only local copies are used, so the rest does not depend on the page.
QCoro::Task<std::optional<QString>> LocationSection::relocate() {
    SettingsPage& settings = page();
    const std::shared_ptr<ClipStore> store = settings.store();
    const StorageLocation location = settings.location();
    const SettingsHooks hooks = settings.hooks();
    // Arguments of awaited calls are named: g++ 12 destroys temporaries there twice.
    const QString title = QStringLiteral("选择 Quilp 数据保存目录");
    const std::optional<QString> folder =
        co_await settings.dialogs().chooseFolder(&settings, title);
    if (!folder) {
        co_return std::nullopt;
    }
    // databasePath() names the file, so its parent folder is what has to be compared. Choosing the
    // current folder ends here, before the store is asked to move.
    if (sameFolder(*folder, QFileInfo(store->databasePath()).absolutePath())) {
        co_return QStringLiteral("已经在使用这个目录");
    }
    // Given to the store so that it can record the new path as part of the move; it holds its own
    // copy of the location.
    const std::function<void(const QString&)> record = [location](const QString& path) {
        location.save(path);
    };
    co_await store->relocate(*folder, record);
    if (hooks.recordsChanged) {
        hooks.recordsChanged();
    }
    co_return QStringLiteral("保存位置已切换。原目录保留迁移前的数据副本，新记录写入新目录。");
}

BackupSection::BackupSection(SettingsPage& page)
    : SettingsSection(
          page, QStringLiteral("backupSection"), QStringLiteral("导入与导出"),
          QStringLiteral("storage"),
          QStringLiteral("备份包含剪贴板记录、收藏、笔记及其历史版本。导入会合并数据，不覆盖较新的"
                         "笔记。备份文件未加密，请妥善保管。")) {
    QPushButton* exportButton =
        addButton(QStringLiteral("导出全部记录"), QStringLiteral("exportBackup"), true);
    QPushButton* importButton =
        addButton(QStringLiteral("导入备份"), QStringLiteral("importBackup"), false, true);
    connect(exportButton, &QPushButton::clicked, this,
            [this] { this->page().perform([this] { return exportAll(); }); });
    connect(importButton, &QPushButton::clicked, this,
            [this] { this->page().perform([this] { return importFile(); }); });
}

// Collects the backup first and asks for the target afterwards, so a cancelled dialog discards
// finished bytes but leaves no file behind.
QCoro::Task<std::optional<QString>> BackupSection::exportAll() {
    SettingsPage& settings = page();
    QPointer<SettingsPage> alive(&settings);
    ClipBackup backup(settings.store());
    const QByteArray bytes = co_await backup.exportBackup();
    // The dialog below needs the page as its parent, and the page may have gone while the backup
    // was being built.
    if (!alive) {
        co_return std::nullopt;
    }
    const QString title = QStringLiteral("导出 Quilp 备份");
    const QString name = backupFileName(QDateTime::currentDateTime());
    const QString extension = QStringLiteral("json");
    const std::optional<QString> path =
        co_await settings.dialogs().saveFile(&settings, title, name, extension);
    if (!path) {
        co_return std::nullopt;
    }
    const QString target = *path;
    // The lambda holds its own copies of the path and the bytes, so the worker shares no variable
    // with the coroutine.
    const QFuture<QString> written =
        QtConcurrent::run([target, bytes] { return writeBackupFile(target, bytes); });
    const QString error = co_await written;
    if (!error.isEmpty()) {
        throw FileSystemError(error, target);
    }
    co_return QStringLiteral("备份已导出，包含剪贴板记录和记事本笔记及历史版本。");
}

// Checks the size twice, before and after reading, and gives the bytes to the importer only if
// both checks pass.
QCoro::Task<std::optional<QString>> BackupSection::importFile() {
    SettingsPage& settings = page();
    const std::shared_ptr<ClipStore> store = settings.store();
    const SettingsHooks hooks = settings.hooks();
    const QString title = QStringLiteral("选择 Quilp / Marrowby 备份");
    const QString extension = QStringLiteral("json");
    const std::optional<DialogFacility::OpenedFile> file =
        co_await settings.dialogs().openFile(&settings, title, extension);
    if (!file) {
        co_return std::nullopt;
    }
    // Either size is enough to refuse the file, the one reported by the dialog or the one on disk,
    // before anything is read into memory.
    if (file->reportedSize > backup::kMaxFileBytes ||
        QFileInfo(file->path).size() > backup::kMaxFileBytes) {
        throw MessageError(kTooLarge);
    }
    const QString path = file->path;
    const QFuture<ReadResult> reading = QtConcurrent::run([path] { return readBackupFile(path); });
    const ReadResult read = co_await reading;
    if (!read.error.isEmpty()) {
        throw FileSystemError(read.error, path);
    }
    if (read.tooLarge) {
        throw MessageError(kTooLarge);  // it grew after the size check
    }
    ClipBackup backup(store);
    const int count = co_await backup.importBackup(read.bytes);
    if (hooks.recordsChanged) {
        hooks.recordsChanged();
    }
    co_return QStringLiteral("已合并 %1 条内容，原有收藏和较新的笔记保留。").arg(count);
}

RetentionSection::RetentionSection(SettingsPage& page)
    : SettingsSection(
          page, QStringLiteral("retentionSection"), QStringLiteral("保存期限"),
          QStringLiteral("storage"),
          QStringLiteral("按最后一次收集时间计算。收藏始终保留，不参与自动清理；取消收藏后按原收集"
                         "时间判断是否过期。一个月按 30 天，一年按 365 天计算。")) {
    periods_ = addDropDown(QStringLiteral("剪贴板保存时间"), QStringLiteral("retention"));
    // The number of days is stored as item data; refresh() and choose() work with it and not with
    // the label.
    for (const int days : retention::kPeriods) {
        periods_->addItem(retention::periodLabel(days), days);
    }
    addText(
        QStringLiteral("运行时每分钟清理；关闭期间过期的记录会在下次启动时清理。此前导出的备份和"
                       "迁移副本需要自行管理。"));
    connect(periods_, &QComboBox::activated, this, &RetentionSection::choose);
}

// Shows the page's current value; a number of days that is not among the periods leaves the list
// without a selection.
void RetentionSection::refresh() {
    const QSignalBlocker blocker(periods_);
    periods_->setCurrentIndex(periods_->findData(page().retention()));
}

// Asks for confirmation only if the new period would remove something: with 12 expired records the
// dialog names 12, with none the period is stored at once. A value of 0 skips the preview
// altogether.
void RetentionSection::choose(int index) {
    const int days = periods_->itemData(index).toInt();
    const QString label = periods_->itemText(index);
    QPointer<SettingsPage> settings(&page());
    page().perform([settings, days, label]() -> QCoro::Task<std::optional<QString>> {
        const std::shared_ptr<ClipStore> store = settings->store();
        const SettingsHooks hooks = settings->hooks();
        if (days != 0) {
            // The same count a cleanup of this range without favourites would remove.
            const ClearPreview expired = co_await store->previewClear(days, false);
            if (expired.count() > 0) {
                if (!settings) {
                    co_return std::nullopt;
                }
                const QString title = QStringLiteral("确认更改保存期限？");
                const QString text =
                    QStringLiteral(
                        "改为%1后将立即清理 %2 条过期记录，收藏记录会保留。此操作无法撤销；此前"
                        "导出的备份和迁移副本不受影响。")
                        .arg(label)
                        .arg(expired.count());
                const QString cancel = QStringLiteral("取消");
                const QString accept = QStringLiteral("确认清理");
                const bool confirmed =
                    co_await settings->dialogs().confirm(settings, title, text, cancel, accept);
                // If the page disappears while the question is open, even a confirmed change is
                // dropped and nothing is purged.
                if (!confirmed || !settings) {
                    co_return std::nullopt;
                }
            }
        }
        // Stores the period and purges in one call. The closing message uses the count returned
        // here, not that of the preview, which may be out of date by now.
        const int purged = co_await store->setRetentionDays(days);
        // The store keeps the change even without the page; only the page's own copy of the value
        // needs this test.
        if (settings) {
            settings->setRetention(days);
        }
        if (hooks.recordsChanged) {
            hooks.recordsChanged();
        }
        co_return QStringLiteral("已设置为%1，已清理 %2 条过期记录。").arg(label).arg(purged);
    });
    refresh();  // shows the stored period until the change is stored
}

CleanupSection::CleanupSection(SettingsPage& page)
    : SettingsSection(
          page, QStringLiteral("cleanupSection"), QStringLiteral("按需清理"),
          QStringLiteral("storage"),
          QStringLiteral(
              "查看剪切板内容与数据库文件占用，先预览本次清理的条数和容量，再确认执行。")) {
    QPushButton* open = addButton(QStringLiteral("查看占用并清理"), QStringLiteral("openCleanup"));
    connect(open, &QPushButton::clicked, this, [this] {
        SettingsPage& settings = this->page();
        // Opening a page does not go through perform(), so the busy state is tested here.
        if (settings.busy()) {
            return;
        }
        auto* cleanup = new CleanupPage(settings.store(), settings.dialogs());
        const SettingsHooks hooks = settings.hooks();
        // Runs when the cleanup page is destroyed, whether or not anything was cleaned. The hooks
        // are captured by copy, so the handler reads nothing from either page.
        connect(cleanup, &QObject::destroyed, &settings, [hooks] {
            if (hooks.recordsChanged) {
                hooks.recordsChanged();
            }
        });
        settings.openSubPage(cleanup);
    });
}

}  // namespace quilp
