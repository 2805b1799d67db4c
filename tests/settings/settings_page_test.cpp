/*
 * Drives the settings page through its controls, found by object name, and checks what the user
 * would see and what the store then holds. A typical test puts the answers into dialogs_, presses
 * a control, waits until the page is no longer busy, and then compares message(), the questions
 * and notices recorded by dialogs_, and the records in the store. Two tests walk the page by
 * keyboard alone. The plain TESTs at the end need no page: they check the functions that turn
 * errors, file names, releases and startup states into text.
 */
#include "settings/settings_fixture.h"

#include "settings/account_sections.h"
#include "settings/action_runner.h"
#include "settings/cleanup_page.h"
#include "settings/storage_sections.h"

#include "common/errors.h"
#include "settings/extensions_page.h"
#include "store/backup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>

namespace quilp {
namespace {

using test::readFile;
using test::run;
using test::wait;
using test::writeFile;

// One day in milliseconds: 24 * 60 * 60 * 1000. The 64-bit type matters, as 40 * kDay is
// 3,456,000,000 and doesn't fit into a 32-bit int.
constexpr qint64 kDay = 86'400'000;

class SettingsPageTest : public test::SettingsFixture {
protected:
    // isVisibleTo() asks whether a section would show if the page did, so the result doesn't
    // depend on the state of the window. The names come in the order of findChildren(), and the
    // tests compare that order too.
    QStringList visibleSections() {
        QStringList names;
        for (SettingsSection* section : page().findChildren<SettingsSection*>()) {
            if (section->isVisibleTo(&page())) {
                names << section->objectName();
            }
        }
        return names;
    }

    // Translation needs no call here: its section is there from the start, as
    // ModuleSectionsFollowTheModules shows.
    void installAll() {
        run(extensions_->setState(QStringLiteral("screenshot"), true, true));
        run(extensions_->setState(QStringLiteral("notepad"), true, true));
    }
};

// All modules are needed here, because "general" is expected to show all thirteen sections,
// including those of the screenshot and notepad modules.
TEST_F(SettingsPageTest, CategoriesShowOnlyTheirSections) {
    installAll();
    const struct {
        const char* category;
        QStringList sections;
    } cases[] = {
        {"general",
         {"accountSection", "modulesSection", "locationSection", "backupSection",
          "retentionSection", "cleanupSection", "translationSection", "screenshotSection",
          "notepadSection", "shortcutsSection", "startupSection", "versionSection",
          "usageSection"}},
        {"storage", {"locationSection", "backupSection", "retentionSection", "cleanupSection"}},
        {"extensions",
         {"modulesSection", "translationSection", "screenshotSection", "notepadSection"}},
        {"shortcuts", {"shortcutsSection"}},
        {"startup", {"startupSection"}},
        {"account", {"accountSection", "versionSection", "usageSection"}},
    };
    // The button's own click() is enough, without the fixture's wait: choosing a category takes
    // effect before click() returns.
    for (const auto& c : cases) {
        find(QStringLiteral("nav_") + QString::fromLatin1(c.category))->click();
        EXPECT_EQ(page().category(), QString::fromLatin1(c.category));
        EXPECT_EQ(visibleSections(), c.sections) << c.category;
        // The heading and the footer belong to every category.
        EXPECT_TRUE(find<QLabel>(QStringLiteral("heading"))->isVisibleTo(&page()));
        EXPECT_TRUE(find<QLabel>(QStringLiteral("footer"))->isVisibleTo(&page()));
    }
}

// The category is chosen once; after that the sections have to follow each setState() by
// themselves, with no further click or reload.
TEST_F(SettingsPageTest, ModuleSectionsFollowTheModules) {
    find(QStringLiteral("nav_extensions"))->click();
    EXPECT_EQ(visibleSections(), (QStringList{"modulesSection", "translationSection"}));
    run(extensions_->setState(QStringLiteral("screenshot"), true, true));
    EXPECT_EQ(visibleSections(),
              (QStringList{"modulesSection", "translationSection", "screenshotSection"}));
    // Without translation the screenshot section offers no recognition shortcut.
    run(extensions_->setState(QStringLiteral("translation"), false, true));
    // Removing translation takes away its own section but leaves the screenshot section, which
    // only loses the two controls checked next.
    EXPECT_EQ(visibleSections(), (QStringList{"modulesSection", "screenshotSection"}));
    EXPECT_FALSE(
        find<QCheckBox>(QStringLiteral("screenshotTranslateEnabled"))->isVisibleTo(&page()));
    EXPECT_FALSE(find(QStringLiteral("shootTranslate"))->isVisibleTo(&page()));
}

// Checks both sides of the layout switch on the same page: first chips without the navigation
// column, then the column without chips.
TEST_F(SettingsPageTest, NarrowPageShowsCategoryChipsInOneScrollableRow) {
    page().resize(600, 800);
    settle();
    EXPECT_FALSE(page().wideLayout());
    auto* chips = find<QScrollArea>(QStringLiteral("categoryChips"));
    EXPECT_TRUE(chips->isVisible());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("navigation"))->isVisible());
    EXPECT_EQ(chips->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The chips share one row if their top edges are equal, that is, if the first value occurs as
    // often as there are chips.
    QList<int> rows;
    for (const SettingsPage::Category& category : SettingsPage::categories()) {
        rows << find(QStringLiteral("chip_") + category.key)->geometry().top();
    }
    EXPECT_EQ(rows.count(rows.first()), rows.size());
    find(QStringLiteral("chip_storage"))->click();
    EXPECT_EQ(page().category(), QStringLiteral("storage"));
    // Chips and navigation buttons show the same choice, so a category chosen on the narrow page
    // is still marked when the page grows wide.
    EXPECT_TRUE(find(QStringLiteral("nav_storage"))->isChecked());

    // Exactly the limit width, which already counts as wide.
    page().resize(SettingsPage::kWideLayoutWidth, 800);
    settle();
    EXPECT_TRUE(page().wideLayout());
    EXPECT_FALSE(chips->isVisible());
    // The navigation column and the content stand side by side inside the page.
    const auto onPage = [this](const QWidget* widget) {
        // Maps to page coordinates, because geometry() is relative to a widget's own parent and
        // two such rectangles can't be compared.
        return QRect(widget->mapTo(&page(), QPoint(0, 0)), widget->size());
    };
    const QRect navigation = onPage(find<QWidget>(QStringLiteral("navigation")));
    const QRect content = onPage(find<QWidget>(QStringLiteral("settingsContent")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("navigation"))->isVisible());
    EXPECT_TRUE(page().rect().contains(navigation));
    EXPECT_FALSE(navigation.intersects(content));
    // QRect::right() is left + width - 1: a column at 0 with width 200 ends at 199, and content
    // beside it starts at 200 or later.
    EXPECT_LE(navigation.right(), content.left());
    EXPECT_GT(content.width(), navigation.width()) << "the content has the most room";
}

TEST_F(SettingsPageTest, ExportWritesTheBackupUnderATimeStampedName) {
    wait(store_->save(std::nullopt, QStringLiteral("导出的记录")));
    const QString target = folder_.file(QStringLiteral("backup.json"));
    dialogs_.savePath = target;
    // One second of slack before the click; the upper limit is taken after it, so the time in the
    // name must lie between the two.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    click(QStringLiteral("exportBackup"));

    EXPECT_EQ(dialogs_.asked, QStringList{QStringLiteral("导出 Quilp 备份")});
    EXPECT_EQ(dialogs_.extension, QStringLiteral("json"));
    const QRegularExpression form(
        QStringLiteral(R"(^Quilp-(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d)\.json$)"));
    const QRegularExpressionMatch name = form.match(dialogs_.proposedName);
    ASSERT_TRUE(name.hasMatch()) << dialogs_.proposedName.toStdString();
    const QDateTime named =
        QDateTime::fromString(name.captured(1), QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
    // The name holds whole seconds only, so the milliseconds are cut from the lower limit as well.
    // With a click at 10:00:05.700 the limit is 10:00:04.700, cut to 10:00:04.000, and a name with
    // 10-00-05 passes.
    EXPECT_GE(named, before.addMSecs(-before.time().msec()));
    EXPECT_LE(named, QDateTime::currentDateTime());

    EXPECT_EQ(message(), QStringLiteral("备份已导出，包含剪贴板记录和记事本笔记及历史版本。"));
    ASSERT_EQ(dialogs_.notices.size(), 1);
    EXPECT_EQ(dialogs_.notices[0].title, QStringLiteral("设置结果"));
    EXPECT_EQ(dialogs_.notices[0].button, QStringLiteral("知道了"));
    // Reads the file back with the parser for backups, so the test covers the content and not just
    // the existence of the file.
    const backup::BackupContent content = backup::parseBackup(readFile(target));
    ASSERT_EQ(content.clips.size(), 1);
    EXPECT_EQ(QString::fromStdString(content.clips[0].text), QStringLiteral("导出的记录"));
    // The history in plain text: nobody but its owner reads it.
    EXPECT_EQ(
        QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
        QFile::Permissions());
}

// An empty savePath stands for a closed dialog. Cancelling is neither success nor failure: the
// question was asked once, but no message, notice or label follows.
TEST_F(SettingsPageTest, CancelledExportShowsNothing) {
    dialogs_.savePath.reset();
    click(QStringLiteral("exportBackup"));
    EXPECT_EQ(dialogs_.asked.size(), 1);
    EXPECT_FALSE(message().has_value());
    EXPECT_TRUE(dialogs_.notices.isEmpty());
    EXPECT_FALSE(find<QLabel>(QStringLiteral("message"))->isVisibleTo(&page()));
}

// The local record must survive beside the two imported ones. The second clip has no "lastUsedAt",
// which must not stop the import.
TEST_F(SettingsPageTest, ImportMergesAndReportsTheCount) {
    wait(store_->save(std::nullopt, QStringLiteral("本机已有")));
    const QString file = folder_.file(QStringLiteral("in.json"));
    writeFile(
        file,
        QByteArrayLiteral(
            R"({"app":"Quilp","version":2,"exportedAt":"x","clips":[)"
            R"({"kind":"text","text":"甲","image":null,"favorite":false,"updatedAt":5,"lastUsedAt":0},)"
            R"({"kind":"link","text":"https://example.org","image":null,"favorite":true,"updatedAt":6}],)"
            R"("notes":[]})"));
    // The dialog hands over the size along with the path; the test of bad files uses this to make
    // the two disagree.
    dialogs_.openAnswer = DialogFacility::OpenedFile{file, QFileInfo(file).size()};
    int changes = 0;
    // Set before the first click, since that click builds the page and passes hooks_ to it.
    hooks_.recordsChanged = [&changes] {
        ++changes;
    };
    click(QStringLiteral("importBackup"));
    EXPECT_EQ(dialogs_.asked, QStringList{QStringLiteral("选择 Quilp / Marrowby 备份")});
    // The count covers the two clips from the file, not the three records the store then holds.
    EXPECT_EQ(message(), QStringLiteral("已合并 2 条内容，原有收藏和较新的笔记保留。"));
    // One notification for the whole import, not one for each record.
    EXPECT_EQ(changes, 1);
    QStringList texts = liveTexts();
    // Sorted by code unit, so the expected order is fixed: Latin letters come first, then 本
    // (U+672C) before 甲 (U+7532).
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"https://example.org", "本机已有", "甲"}));
}

// Each file fails at a different point, from the size limit through the JSON decoder to the check
// of the records. In each case the user gets one notice and the store keeps its rows.
TEST_F(SettingsPageTest, BadImportFilesShowTheirMessageAndChangeNoRow) {
    wait(store_->save(std::nullopt, QStringLiteral("原有记录")));
    const QByteArray valid = QByteArrayLiteral(
        R"({"app":"Quilp","version":2,"clips":[{"kind":"text","text":"新","image":null,"favorite":false,"updatedAt":5}],"notes":[]})");
    const QString hugeFile = folder_.file(QStringLiteral("huge.json"));
    {
        QFile huge(hugeFile);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused.
        ASSERT_TRUE(huge.resize(backup::kMaxFileBytes + 1));  // sparse: no disk used
    }
    // An empty message means that the text comes from the decoder and isn't fixed here. Null bytes
    // mean that no file is written and hugeFile is used instead.
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 reportedSize;  // -1: the file's own
        QString message;
    } cases[] = {
        {"truncated", valid.left(valid.size() / 2), -1, QString()},
        {"not json", QByteArrayLiteral("这不是备份"), -1, QString()},
        {"wrong types",
         QByteArrayLiteral(
             R"({"app":"Quilp","version":2,"clips":[{"kind":"text","text":7,"favorite":false,"updatedAt":5}]})"),
         -1, QStringLiteral("备份包含无效记录")},
        {"wrong app", QByteArrayLiteral(R"({"app":"Other","version":2,"clips":[]})"), -1,
         QStringLiteral("不是支持的 Quilp / Marrowby 备份文件")},
        {"huge as reported", valid, backup::kMaxFileBytes + 1,
         QStringLiteral("备份文件超过 256 MB")},
        {"huge on disk", {}, 0, QStringLiteral("备份文件超过 256 MB")},
    };
    const QStringList before = liveTexts();
    // The two "huge" cases separate the two size checks. The first reports a size over the limit
    // for a small valid file, so the reported size alone must lead to refusal. The second reports
    // 0 bytes for a file that is too large, so the size on disk must be checked as well.
    for (const auto& c : cases) {
        // Cleared for each case, so that the count of one notice below belongs to this import
        // alone.
        dialogs_.notices.clear();
        QString path = hugeFile;
        if (!c.bytes.isNull()) {
            path = folder_.file(QString::fromLatin1(c.name) + QStringLiteral(".json"));
            writeFile(path, c.bytes);
        }
        dialogs_.openAnswer = DialogFacility::OpenedFile{
            path, c.reportedSize >= 0 ? c.reportedSize : QFileInfo(path).size()};
        click(QStringLiteral("importBackup"));
        ASSERT_TRUE(message().has_value()) << c.name;
        if (c.message.isEmpty()) {
            // Decoder failures show the decoder's own description.
            EXPECT_FALSE(message()->isEmpty()) << c.name;
            // The general text for unknown errors would hide what is wrong with the file, so it
            // isn't accepted here.
            EXPECT_NE(*message(), QStringLiteral("操作未完成，请检查文件权限或重试")) << c.name;
        } else {
            EXPECT_EQ(*message(), c.message) << c.name;
        }
        ASSERT_EQ(dialogs_.notices.size(), 1) << c.name;
        EXPECT_EQ(dialogs_.notices[0].title, QStringLiteral("操作未完成")) << c.name;
        EXPECT_EQ(liveTexts(), before) << c.name;
    }
}

// Three moves in a row: to the folder already in use, to a new one, and back to the first. After
// each, the path in the store is checked; after the last two, the recorded location as well.
TEST_F(SettingsPageTest, RelocationMovesTheDatabaseAndRecordsIt) {
    wait(store_->save(std::nullopt, QStringLiteral("搬家前")));
    const QString oldPath = store_->databasePath();

    // The added "/." names the same folder in another spelling, so comparing the paths as plain
    // strings would miss it.
    dialogs_.folderAnswer = QFileInfo(oldPath).absolutePath() + QStringLiteral("/.");
    click(QStringLiteral("relocate"));
    EXPECT_EQ(dialogs_.asked, QStringList{QStringLiteral("选择 Quilp 数据保存目录")});
    EXPECT_EQ(message(), QStringLiteral("已经在使用这个目录"));
    EXPECT_EQ(store_->databasePath(), oldPath);

    // The test itself creates neither level of this path; the move has to cope with a folder that
    // isn't there yet.
    const QString target = folder_.file(QStringLiteral("elsewhere/deeper"));
    dialogs_.folderAnswer = target;
    click(QStringLiteral("relocate"));
    EXPECT_EQ(message(),
              QStringLiteral("保存位置已切换。原目录保留迁移前的数据副本，新记录写入新目录。"));
    const QString moved = QDir(target).filePath(QStringLiteral("marrowby.sqlite"));
    EXPECT_EQ(store_->databasePath(), moved);
    EXPECT_EQ(location_.read()->path, moved);
    // The label must follow the move without the page being reopened, in the separators of the
    // platform.
    EXPECT_EQ(find<QLabel>(QStringLiteral("databasePath"))->text(),
              QDir::toNativeSeparators(moved));
    EXPECT_TRUE(QFile::exists(oldPath));
    // Read through the same store_ object, which now works on the moved database and must still
    // find the record.
    EXPECT_EQ(liveTexts(), QStringList{QStringLiteral("搬家前")});

    // Back into the first folder, where the old file still lies: refused, nothing changes.
    dialogs_.folderAnswer = QFileInfo(oldPath).absolutePath();
    // The copy left behind by the first move is what blocks the way back: a database already in
    // the target is never overwritten.
    click(QStringLiteral("relocate"));
    EXPECT_EQ(message(),
              QStringLiteral("文件操作失败：目标目录已有数据库，请选择其他目录，避免覆盖数据"));
    EXPECT_EQ(store_->databasePath(), moved);
    EXPECT_EQ(location_.read()->path, moved);
}

// As with the export, an empty answer means cancelled, so the page must not report a failed move.
TEST_F(SettingsPageTest, CancelledFolderChoiceEndsWithoutMessage) {
    dialogs_.folderAnswer.reset();
    click(QStringLiteral("relocate"));
    EXPECT_FALSE(message().has_value());
    EXPECT_TRUE(dialogs_.notices.isEmpty());
}

TEST_F(SettingsPageTest, RetentionChoicePurgesAndReportsTheCount) {
    const qint64 now = clock_->nowMillis();
    // The clock is set back before each save, so the records get their age from the store itself:
    // two of 40 days, one of them a favourite, and one of 2 days. Then it returns to the present.
    clock_->set(now - 40 * kDay);
    wait(store_->save(std::nullopt, QStringLiteral("四十天前")));
    const QString favourite = wait(store_->save(std::nullopt, QStringLiteral("收藏的旧记录")));
    wait(store_->modify(favourite, false, true));
    clock_->set(now - 2 * kDay);
    wait(store_->save(std::nullopt, QStringLiteral("两天前")));
    clock_->set(now);

    // The first use of the page in this test, so it opens after the records are in place and the
    // clock is back.
    auto* periods = find<QComboBox>(QStringLiteral("retention"));
    // The stored period is loaded in the background; choosing one before that has ended could be
    // overwritten by it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return periods->currentText() == QStringLiteral("永久保存"); }));
    QStringList labels;
    for (int i = 0; i < periods->count(); ++i) {
        labels << periods->itemText(i);
    }
    EXPECT_EQ(labels, (QStringList{"永久保存", "1 天", "3 天", "7 天", "一个月", "一年"}));

    // A change that would delete records asks first and says how many; a refusal changes
    // nothing.
    const struct {
        // The steps build on each other, starting from three records. Choosing 1 day would delete
        // the two that aren't favourites; it is refused, so three stay. One month deletes the
        // record of 40 days and leaves two. One year deletes nothing, so no question is asked.
        // Choosing 1 day again, now accepted, deletes the record of 2 days and leaves the
        // favourite. Keeping records forever, stored as 0, deletes nothing.
        int index;
        bool accept;
        QString asked;  // empty: no question
        // No value means that the page shows no message, as after a refusal.
        std::optional<QString> message;
        int retention;
        int live;
    } steps[] = {
        {1, false,
         QStringLiteral("改为1 天后将立即清理 2 条过期记录，收藏记录会保留。此操作无法撤销；此前"
                        "导出的备份和迁移副本不受影响。"),
         std::nullopt, 0, 3},
        {4, true,
         QStringLiteral("改为一个月后将立即清理 1 条过期记录，收藏记录会保留。此操作无法撤销；此前"
                        "导出的备份和迁移副本不受影响。"),
         QStringLiteral("已设置为一个月，已清理 1 条过期记录。"), 30, 2},
        {5, true, QString(), QStringLiteral("已设置为一年，已清理 0 条过期记录。"), 365, 2},
        {1, true,
         QStringLiteral("改为1 天后将立即清理 1 条过期记录，收藏记录会保留。此操作无法撤销；此前"
                        "导出的备份和迁移副本不受影响。"),
         QStringLiteral("已设置为1 天，已清理 1 条过期记录。"), 1, 1},
        {0, true, QString(), QStringLiteral("已设置为永久保存，已清理 0 条过期记录。"), 0, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        dialogs_.confirmations.clear();
        dialogs_.confirmAnswer = step.accept;
        // setCurrentIndex() doesn't emit activated(), which Qt reserves for a choice by the user,
        // so the test emits it itself.
        periods->setCurrentIndex(step.index);
        Q_EMIT periods->activated(step.index);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }));
        if (step.asked.isEmpty()) {
            EXPECT_TRUE(dialogs_.confirmations.isEmpty());
        } else {
            ASSERT_EQ(dialogs_.confirmations.size(), 1);
            EXPECT_EQ(dialogs_.confirmations[0].title, QStringLiteral("确认更改保存期限？"));
            EXPECT_EQ(dialogs_.confirmations[0].text, step.asked);
            EXPECT_EQ(dialogs_.confirmations[0].cancel, QStringLiteral("取消"));
            EXPECT_EQ(dialogs_.confirmations[0].accept, QStringLiteral("确认清理"));
        }
        EXPECT_EQ(message(), step.message);
        EXPECT_EQ(page().retention(), step.retention);
        EXPECT_EQ(wait(store_->retentionDays()), step.retention);
        // After a refusal the box has to go back: step one selects index 1, but the data must
        // again be 0, the period still in force.
        EXPECT_EQ(periods->currentData().toInt(), step.retention);
        EXPECT_EQ(liveTexts().size(), step.live);
    }
    EXPECT_EQ(liveTexts(), QStringList{QStringLiteral("收藏的旧记录")});
}

TEST_F(SettingsPageTest, ButtonsDoNothingWhileAnActionRuns) {
    // An unfinished promise holds the export at its dialog, which keeps the page busy for as long
    // as the test needs.
    QPromise<void> open;
    open.start();
    dialogs_.gate = open.future();
    dialogs_.savePath.reset();
    // Not the fixture's click(): that waits for the end of the action, which can't come before
    // open.finish().
    find(QStringLiteral("exportBackup"))->click();
    // Once the question is recorded, the action is known to be waiting in its dialog.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs_.asked.isEmpty(); }));
    EXPECT_TRUE(page().busy());
    EXPECT_TRUE(find<QProgressBar>(QStringLiteral("progress"))->isVisibleTo(&page()));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("settingsContent"))->isEnabled());

    // A second action, the import button and the back button are all ignored: once the running
    // action has finished, none of them has run.
    bool secondRan = false;
    // Called directly, without a button, so this checks that the page itself turns down a second
    // action and doesn't rely on disabled controls.
    page().perform([&secondRan]() -> QCoro::Task<std::optional<QString>> {
        secondRan = true;
        co_return QStringLiteral("x");
    });
    find(QStringLiteral("importBackup"))->click();
    find(QStringLiteral("back"))->click();

    open.finish();
    // page_ is tested first because page() would build a new page if the old one had closed, and
    // the loss would go unnoticed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return page_.isNull() || !page().busy(); }));
    ASSERT_FALSE(page_.isNull()) << "the back button left the page";
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(dialogs_.asked.size(), 1) << "the import asked for its file";
    EXPECT_FALSE(message().has_value());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("settingsContent"))->isEnabled());
    EXPECT_FALSE(find<QProgressBar>(QStringLiteral("progress"))->isVisibleTo(&page()));
    // The same button works again once the action has ended, which shows that the earlier click
    // was dropped because the page was busy.
    find(QStringLiteral("back"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return page_.isNull(); }));
}

TEST_F(SettingsPageTest, KeyboardReachesEveryStorageActionFromTheCategories) {
    // Key presses go to the focus widget, and there is one only while the window is active.
    QApplication::setActiveWindow(&page());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page()));
    ASSERT_EQ(QApplication::focusWidget(), find(QStringLiteral("nav_general")));
    // Arrows move among the categories, Space chooses one, Tab goes on to the content.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Two steps down lead from "general" to "storage".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(page().category(), QStringLiteral("storage"));
    QStringList chain;
    // Twelve stops are recorded but only the first five compared; the rest just appear in the
    // failure text to show where the focus went.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget()->objectName();
    }
    // The end-to-end tests walk this chain: the categories, then the storage actions in order.
    EXPECT_EQ(chain.mid(0, 5),
              (QStringList{"relocate", "exportBackup", "importBackup", "retention", "openCleanup"}))
        << chain.join(QLatin1Char(' ')).toStdString();
}

// The order in which Tab visits the controls from where the keyboard is now.
QStringList tabChain(int count) {
    QStringList chain;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        QString name = focus->objectName();
        // Several controls share a name such as "ctrl" or "action", so the nearest ancestor that
        // is a module card or an editor is put in front: "toggleEditor/ctrl". The search starts
        // only for names shorter than 40 characters.
        for (QWidget* up = focus->parentWidget(); up && name.size() < 40; up = up->parentWidget()) {
            if (up->objectName().startsWith(QLatin1String("module_")) ||
                up->objectName().endsWith(QLatin1String("Editor"))) {
                name = up->objectName() + QLatin1Char('/') + name;
                break;
            }
        }
        chain << name;
    }
    return chain;
}

TEST_F(SettingsPageTest, KeyboardPathsThroughShortcutsAndTheFunctionCentre) {
    QApplication::setActiveWindow(&page());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page()));
    find(QStringLiteral("nav_shortcuts"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // 25 is the exact length of the expected chain: 2 hint controls, 6 parts of the first editor,
    // twice 1 + 6 for the other two, and 3 at the end. A control added to this section changes the
    // number.
    const QStringList shortcuts = tabChain(25);
    const QStringList editor{"ctrl", "alt", "shift", "win", "key", "record"};
    QStringList expected{"hintEnabled", "hintModifier"};
    for (const QString& name : {QStringLiteral("hintDismissEditor"), QStringLiteral("toggleEditor"),
                                QStringLiteral("quickEditor")}) {
        if (name != QLatin1String("hintDismissEditor")) {
            // Cuts off the 6 letters of "Editor": "toggleEditor" gives "toggle" and then
            // "toggleEnabled". The hintDismiss editor has no such box in the chain.
            expected << name.left(name.size() - 6) + QStringLiteral("Enabled");
        }
        for (const QString& part : editor) {
            expected << name + QLatin1Char('/') + part;
        }
    }
    expected << "closeToTray"
             << "minimizeToTray"
             << "saveShortcuts";
    EXPECT_EQ(shortcuts, expected) << shortcuts.join(QLatin1Char(' ')).toStdString();

    find(QStringLiteral("nav_extensions"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // This one step also leaves the focus on openExtensions, which the Space below presses.
    const QStringList extensions = tabChain(1);
    EXPECT_EQ(extensions, QStringList{"openExtensions"})
        << extensions.join(QLatin1Char(' ')).toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    auto* centre = page().findChild<ExtensionsPage*>();
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("back"));
    // The screenshot card's switch is skipped until the module is installed.
    const QStringList cards = tabChain(4);
    EXPECT_EQ(cards, (QStringList{"module_translation/enabled", "module_translation/action",
                                  "module_screenshot/action", "module_notepad/action"}))
        << cards.join(QLatin1Char(' ')).toStdString();
}

TEST(ActionRunnerTest, FailuresBecomeTheirTexts) {
    // Taking the error by value with auto keeps its exact type in the exception pointer, and
    // failureText() chooses the text by that type.
    const auto text = [](auto error) {
        return ActionRunner::failureText(std::make_exception_ptr(error));
    };
    EXPECT_EQ(text(PlatformError(QStringLiteral("hotkey_conflict"), QStringLiteral("已被占用"))),
              QStringLiteral("已被占用"));
    // A platform error without a text of its own gets a general sentence, so the user never faces
    // an empty message.
    EXPECT_EQ(text(PlatformError(QStringLiteral("failed"), QString())),
              QStringLiteral("系统操作失败，请重试"));
    EXPECT_EQ(text(MessageError(QStringLiteral("迁移文件校验失败"))),
              QStringLiteral("迁移文件校验失败"));
    // Only the reason appears after the prefix; the path "/x" is left out.
    EXPECT_EQ(text(FileSystemError(QStringLiteral("磁盘已满"), QStringLiteral("/x"))),
              QStringLiteral("文件操作失败：磁盘已满"));
    // The text of an unknown exception isn't shown. The 42 below checks the same for a thrown
    // value that isn't a std::exception.
    EXPECT_EQ(text(std::runtime_error("sqlite")),
              QStringLiteral("操作未完成，请检查文件权限或重试"));
    EXPECT_EQ(text(42), QStringLiteral("操作未完成，请检查文件权限或重试"));
    // What the system says in English is named in Chinese, its words kept as a detail line.
    const struct {
        // The same cause can arrive as a database error or as a file error, so both kinds are
        // listed and must lead to the same sentence.
        std::function<QString()> failure;
        const char* sentence;
        const char* detail;
    } causes[] = {
        {[&] { return text(std::runtime_error("database or disk is full")); }, "磁盘空间不足",
         "database or disk is full"},
        {[&] { return text(FileSystemError(QStringLiteral("No space left on device"), "/m")); },
         "磁盘空间不足", "No space left on device"},
        {[&] { return text(FileSystemError(QStringLiteral("Read-only file system"), "/m")); },
         "目标位置是只读的", "Read-only file system"},
        {[&] { return text(std::runtime_error("attempt to write a readonly database")); },
         "目标位置是只读的", "attempt to write a readonly database"},
        {[&] { return text(FileSystemError(QStringLiteral("Permission denied"), "/m")); },
         "没有写入目标位置的权限", "Permission denied"},
    };
    for (const auto& c : causes) {
        const QStringList lines = c.failure().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << c.detail;
        // Only the start of the first line is fixed, so advice may follow the sentence; the second
        // line must be exactly the system's words.
        EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.sentence))) << c.detail;
        EXPECT_EQ(lines[1], QString::fromUtf8(c.detail));
    }
}

TEST(SettingsTextsTest, BackupFileNameAndFolders) {
    // The milliseconds (890) are dropped, not rounded, and hyphens replace the colons, which
    // Windows doesn't allow in file names.
    EXPECT_EQ(backupFileName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890))),
              QStringLiteral("Quilp-2026-03-04T05-06-07.json"));
    test::TempFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("a/b"));
    // The paths differ only in spelling, by "./" and a closing slash; the next check does the same
    // with "..".
    EXPECT_TRUE(
        sameFolder(folder.file(QStringLiteral("a/b")), folder.file(QStringLiteral("a/./b/"))));
    EXPECT_TRUE(
        sameFolder(folder.file(QStringLiteral("a/b")), folder.file(QStringLiteral("a/b/../b"))));
    // Only "a/b" was created, and a name in another case doesn't count as the same folder.
    EXPECT_FALSE(
        sameFolder(folder.file(QStringLiteral("a/b")), folder.file(QStringLiteral("a/B"))));
    EXPECT_TRUE(
        QFile::link(folder.file(QStringLiteral("a/b")), folder.file(QStringLiteral("link"))));
    // A link counts as the folder it points to, which no comparison of cleaned-up path strings
    // could find out.
    EXPECT_TRUE(
        sameFolder(folder.file(QStringLiteral("a/b")), folder.file(QStringLiteral("link"))));
}

// The version to compare with isn't passed in, so the result depends on the application's own:
// 0.9.3 with build 19 must count as not newer, 0.9.4 with build 20 as newer. These values have to
// move along when that version does.
TEST(SettingsTextsTest, UpdateCheckResults) {
    EXPECT_EQ(VersionSection::checkResult(std::nullopt), QStringLiteral("当前平台尚未发布更新包"));
    EXPECT_EQ(VersionSection::checkResult(AppRelease{.version = QStringLiteral("0.9.3"),
                                                     .url = {},
                                                     .sha256 = {},
                                                     .notes = QString(),
                                                     .build = 19}),
              QStringLiteral("当前已是最新版本"));
    // The text joins version and build with a plus sign and puts the notes on a line of their own.
    EXPECT_EQ(VersionSection::checkResult(AppRelease{.version = QStringLiteral("0.9.4"),
                                                     .url = {},
                                                     .sha256 = {},
                                                     .notes = QStringLiteral("修复"),
                                                     .build = 20}),
              QStringLiteral("发现新版本 0.9.4+20\n修复"));
}

TEST(SettingsTextsTest, StartupStatusLine) {
    const struct {
        // The flags are weighed in this order. With all three true the entry counts as enabled,
        // although blocked is set; without enabled, blocked decides; registered alone means that
        // the entry is there but doesn't work; with none set there is no entry.
        bool enabled, blocked, registered;
        const char* text;
    } cases[] = {
        {true, true, true, "系统启动项：已启用"},
        {false, true, true,
         "系统启动项：已被 Windows 禁用，请在任务管理器的“启动应用”中启用 Quilp"},
        {false, false, true, "系统启动项：已登记，但目标程序不存在或路径不匹配，请重新开启"},
        {false, false, false, "系统启动项：未登记"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartupSection::statusText(c.enabled, c.blocked, c.registered),
                  QString::fromUtf8(c.text));
    }
}

}  // namespace
}  // namespace quilp
