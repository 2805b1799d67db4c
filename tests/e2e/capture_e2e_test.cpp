// The real Quilp under the test's X display, with private data folders and a tray host: copies
// made by other programs arrive in the database.
#include "host/x11_test_support.h"
#include "store/clip.h"
#include "support/quilp_process.h"
#include "support/temp_folder.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace quilp {
namespace {

using test::waitUntil;

void copyText(const QString& text) {
    test::copyToClipboard(text.toUtf8());
}

// A program that offers several types at once and says which of them others read.
class ClipboardOffer {
public:
    ClipboardOffer(const QString& folder, const QList<std::pair<QString, QByteArray>>& content) {
        QStringList arguments;
        for (const auto& [type, bytes] : content) {
            const QString file = folder + QStringLiteral("/offer-%1").arg(arguments.size());
            test::writeFile(file, bytes);
            arguments << type << file;
        }
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(QStringLiteral(CLIPBOARD_OFFER_PATH), arguments);
        EXPECT_TRUE(waitUntil([&] { return output().contains("ready\n"); }));
    }
    ~ClipboardOffer() {
        process_.kill();
        process_.waitForFinished();
    }

    // Another program has read this type of the offer.
    bool served(const QString& type) {
        return output().contains(QByteArray("served " + type.toUtf8() + '\n'));
    }

private:
    const QByteArray& output() {
        output_ += process_.readAllStandardOutput();
        return output_;
    }

    QProcess process_;
    QByteArray output_;
};

class CaptureE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (scripts/test provides one)";
        }
        ASSERT_TRUE(desktop_.startTray());
        quilp_ = &desktop_.start();
        database_ = desktop_.profile().database();
        // Ready once a copy made now is recorded: the capture has started and has seen whatever
        // the clipboard held before.
        copyText(QStringLiteral("capture ready"));
        ASSERT_TRUE(waitUntil([&] {
            return hasRow(QStringLiteral("text"), QByteArrayLiteral("capture ready"),
                          QStringLiteral("capture ready"));
        }));
    }

    // Rows of live records; none while the schema is still being created.
    QStringList rows() const {
        return test::databaseRows(database_,
                                  QStringLiteral("SELECT id || ' ' || kind || ' ' || text FROM "
                                                 "clips WHERE deleted = 0 ORDER BY updated_at"));
    }
    int rowsStartingWith(const QString& prefix) const {
        int count = 0;
        for (const QString& row : rows()) {
            count += row.section(QLatin1Char(' '), 2).startsWith(prefix) ? 1 : 0;
        }
        return count;
    }
    bool hasRow(const QString& kind, const QByteArray& content, const QString& text) const {
        const QString row =
            fingerprint(kind, content) + QLatin1Char(' ') + kind + QLatin1Char(' ') + text;
        return rows().contains(row);
    }
    // When the record with the text was last saved by a capture.
    QStringList savedAt(const QString& text) const {
        return test::databaseRows(
            database_,
            QStringLiteral("SELECT updated_at FROM clips WHERE deleted = 0 AND text = '%1'")
                .arg(text));
    }
    bool hasText(const QString& text) const {
        return hasRow(QStringLiteral("text"), text.toUtf8(), text);
    }

    test::QuilpDesktop desktop_;
    test::QuilpProcess* quilp_ = nullptr;
    QString database_;
};

// How fast a copy arrives is measured by bench/capture_bench, not here.
TEST_F(CaptureE2eTest, TextLinkAndImageCopiedByOthersArrive) {
    copyText(QStringLiteral("你好，Quilp"));
    ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("你好，Quilp")); }));

    copyText(QStringLiteral("https://example.com/a?b=1"));
    ASSERT_TRUE(waitUntil([&] {
        return hasRow(QStringLiteral("link"), QByteArrayLiteral("https://example.com/a?b=1"),
                      QStringLiteral("https://example.com/a?b=1"));
    }));

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x67, 0x54, 0xC8));
    const QString png = desktop_.profile().temp() + QStringLiteral("/picture.png");
    ASSERT_TRUE(image.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    test::copyToClipboard(bytes, QStringLiteral("image/png"));
    ASSERT_TRUE(
        waitUntil([&] { return hasRow(QStringLiteral("image"), bytes, QStringLiteral("图片")); }));
}

// Each copy replaces the one before as soon as Quilp has read it, the quickest a copy can
// follow another without vanishing from the clipboard unread; saving must keep up with reading.
// (How many copies a fixed gap lets through depends on the machine's load: a speed goal, measured
// by bench/ui_stall_bench.)
TEST_F(CaptureE2eTest, RapidCopiesAllArrive) {
    const QString type = QStringLiteral("text/plain");
    std::vector<std::unique_ptr<ClipboardOffer>> offers;
    for (int i = 0; i < 10; ++i) {
        offers.push_back(std::make_unique<ClipboardOffer>(
            desktop_.profile().temp(), QList<std::pair<QString, QByteArray>>{
                                           {type, QStringLiteral("rapid %1").arg(i).toUtf8()}}));
        ASSERT_TRUE(waitUntil([&] { return offers.back()->served(type); })) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return rowsStartingWith(QStringLiteral("rapid ")) == 10; }))
        << rows().join(QLatin1Char('\n')).toStdString();
}

// A password manager marks its copies; such a copy is skipped, a copy with another value of the
// mark is recorded. Each offer's text is its own, so the rows show which one was taken.
TEST_F(CaptureE2eTest, CopiesMarkedSecretAreNeverRecorded) {
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    const auto before = rows();
    {
        ClipboardOffer secret(desktop_.profile().temp(),
                              {{QStringLiteral("text/plain"), QByteArrayLiteral("s3cr3t-pass")},
                               {hint, QByteArrayLiteral("secret")}});
        // Quilp has looked at the offer once it has read the mark.
        ASSERT_TRUE(waitUntil([&] { return secret.served(hint); }));
        ClipboardOffer plain(desktop_.profile().temp(),
                             {{QStringLiteral("text/plain"), QByteArrayLiteral("public-words")},
                              {hint, QByteArrayLiteral("public")}});
        ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("public-words")); }));
    }
    // Captures run one after another: the secret one was done before the plain one was saved.
    EXPECT_FALSE(hasText(QStringLiteral("s3cr3t-pass")));
    EXPECT_EQ(rows().size(), before.size() + 1);
}

bool quilpHasFocus() {
    return test::focusedWindowTitle() == QStringLiteral("Quilp");
}

// Ids of the process's visible windows of every title (menus have none).
QStringList windowsOf(const test::QuilpProcess& quilp) {
    return test::runTool(
               QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(quilp.pid()), QStringLiteral("--name"), QStringLiteral(".*")})
        .split(u'\n', Qt::SkipEmptyParts);
}

TEST_F(CaptureE2eTest, TrayBringsTheWindowBackAndItsMenuQuits) {
    ASSERT_TRUE(waitUntil([] { return test::quilpWindow(true).has_value(); }));
    const QRect icon = *test::quilpWindow(true);
    ASSERT_TRUE(waitUntil([] { return test::quilpWindow(false).has_value(); }));
    const QRect window = *test::quilpWindow(false);

    // The window manager's close button hides the normal window to the tray; a tray click
    // brings the normal window back.
    ASSERT_TRUE(test::closeUntilGone([&] { return quilp_->windows(); }));
    ASSERT_TRUE(waitUntil([] { return !test::quilpWindow(false).has_value(); }));
    test::click(icon.center(), 1);
    ASSERT_TRUE(waitUntil([] { return test::quilpWindow(false).has_value(); }));
    EXPECT_EQ(test::quilpWindow(false)->size(), window.size());

    // Right click opens the menu; from no selection, Up picks its last entry, "退出 Quilp",
    // which ends the process with 0.
    const QStringList before = windowsOf(*quilp_);
    test::click(icon.center(), 3);
    ASSERT_TRUE(waitUntil([&] { return windowsOf(*quilp_).size() > before.size(); }));
    test::pressKeys(QStringLiteral("Up"));
    test::pressKeys(QStringLiteral("Return"));
    EXPECT_EQ(quilp_->waitForExit(), 0);
}

// Without a window manager the work area is the whole 1920 x 1080 screen.
bool dockedAlongTheBottom(const std::optional<QRect>& strip) {
    return strip && strip->height() <= 350 && strip->width() == 1920 && strip->left() == 0 &&
           strip->bottom() == 1079;
}

TEST_F(CaptureE2eTest, QuickBarHotkeyDocksAStripThatCopiesAndHides) {
    copyText(QStringLiteral("quick first"));
    ASSERT_TRUE(waitUntil([&] { return rowsStartingWith(QStringLiteral("quick ")) == 1; }));
    copyText(QStringLiteral("quick second"));
    ASSERT_TRUE(waitUntil([&] { return rowsStartingWith(QStringLiteral("quick ")) == 2; }));
    const int rowsBefore = static_cast<int>(rows().size());
    const QStringList secondSavedAt = savedAt(QStringLiteral("quick second"));

    // An empty clipboard is not recorded, so Enter's copy of the newest record is visible.
    copyText(QString());
    ASSERT_TRUE(waitUntil([] { return test::clipboardText().isEmpty(); }));

    test::pressKeys(QStringLiteral("alt+shift+c"));
    ASSERT_TRUE(waitUntil([] { return dockedAlongTheBottom(test::quilpWindow(false)); }));
    ASSERT_TRUE(waitUntil(quilpHasFocus));
    test::pressKeys(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([] { return !test::quilpWindow(false).has_value(); }));
    EXPECT_TRUE(waitUntil([] { return test::clipboardText() == QStringLiteral("quick second"); }));
    // Once a later copy is recorded, the capture has seen the copy back: it was not taken as a
    // new copy (no row, no newer save time of the record).
    copyText(QStringLiteral("after the copy back"));
    ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("after the copy back")); }));
    EXPECT_EQ(static_cast<int>(rows().size()), rowsBefore + 1);
    EXPECT_EQ(savedAt(QStringLiteral("quick second")), secondSavedAt);

    test::pressKeys(QStringLiteral("alt+shift+c"));
    ASSERT_TRUE(waitUntil([] { return dockedAlongTheBottom(test::quilpWindow(false)); }));
    ASSERT_TRUE(waitUntil(quilpHasFocus));
    test::pressKeys(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([] { return !test::quilpWindow(false).has_value(); }));
}

// Opens the quick bar from the hidden window and waits until it has the keyboard.
void openQuickBar() {
    test::pressKeys(QStringLiteral("alt+shift+c"));
    ASSERT_TRUE(waitUntil([] { return dockedAlongTheBottom(test::quilpWindow(false)); }));
    ASSERT_TRUE(waitUntil(quilpHasFocus));
}

// Enter on the bar copies the record with this text and hides the bar.
void expectEnterCopies(const QString& text) {
    // An empty clipboard is not recorded, so the copy is seen.
    copyText(QString());
    ASSERT_TRUE(waitUntil([] { return test::clipboardText().isEmpty(); }));
    test::pressKeys(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([] { return !test::quilpWindow(false).has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return test::clipboardText() == text; }));
}

TEST_F(CaptureE2eTest, EachShowingOfTheQuickBarStartsWithAnEmptySearch) {
    copyText(QStringLiteral("meeting notes"));
    ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("meeting notes")); }));
    ASSERT_NO_FATAL_FAILURE(openQuickBar());
    test::typeText(QStringLiteral("meeting"));
    test::pressKeys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([] { return !test::quilpWindow(false).has_value(); }));

    copyText(QStringLiteral("fresh copy"));
    ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("fresh copy")); }));
    // A search left from the last showing would read "meetingfresh" and match nothing.
    ASSERT_NO_FATAL_FAILURE(openQuickBar());
    test::typeText(QStringLiteral("fresh"));
    expectEnterCopies(QStringLiteral("fresh copy"));

    // Typed fast right after the hotkey, a search applies to that showing only.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(openQuickBar());
        test::typeText(QStringLiteral("meeting"));
        expectEnterCopies(QStringLiteral("meeting notes"));
    }
}

// Erasing and select-all pressed while a tile has the keyboard edit the search field, as typed
// text does. Down leaves the field for the tiles.
TEST_F(CaptureE2eTest, EditingKeysOnTheQuickBarTilesReachTheSearch) {
    copyText(QStringLiteral("older copy"));
    ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("older copy")); }));
    copyText(QStringLiteral("newest copy"));
    ASSERT_TRUE(waitUntil([&] { return hasText(QStringLiteral("newest copy")); }));

    struct Case {
        const char* name;
        QString typed;        // into the search field
        QStringList inField;  // keys pressed there before Down
        QStringList onTiles;  // keys pressed after Down
        QString typedAfter;
        QString copied;
    };
    const QString backspace = QStringLiteral("BackSpace");
    const QString del = QStringLiteral("Delete");
    const QList<Case> cases = {
        {"BackSpace",
         QStringLiteral("zzz"),
         {},
         {backspace, backspace, backspace},
         {},
         QStringLiteral("newest copy")},
        {"Delete",
         QStringLiteral("zzzolder"),
         {QStringLiteral("Home")},
         {del, del, del},
         {},
         QStringLiteral("older copy")},
        {"Ctrl+A",
         QStringLiteral("zzz"),
         {},
         {QStringLiteral("ctrl+a")},
         QStringLiteral("older"),
         QStringLiteral("older copy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openQuickBar());
        test::typeText(c.typed);
        for (const QString& key : c.inField) {
            test::pressKeys(key);
        }
        test::pressKeys(QStringLiteral("Down"));
        for (const QString& key : c.onTiles) {
            test::pressKeys(key);
        }
        if (!c.typedAfter.isEmpty()) {
            test::typeText(c.typedAfter);
        }
        expectEnterCopies(c.copied);
    }
}

// Resident memory of a process as the kernel counts it: now, or at its peak since the last reset.
qint64 residentKiB(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

bool resetResidentPeak(qint64 pid) {
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Another program offers a text larger than a clip may be, in pieces made as they are asked for.
// Its transfer ends as soon as the announced size or the pieces pass the limit: nothing is
// recorded, the offer is not asked for again, and Quilp's memory grows by far less than the
// offer.
TEST_F(CaptureE2eTest, AnOfferOverTheClipLimitIsEndedEarlyAndNotRecorded) {
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        qint64 announced;
        qint64 total;
    };
    const QList<Case> cases = {
        {"announced over the limit", 1024 * kMiB, 1024 * kMiB},
        {"announced small, pieces over the limit", kMiB, 256 * kMiB},
        // Two pieces more than the limit: the owner is still sending when the reader leaves.
        {"announced exactly the limit, more sent", kMaxClipContentBytes,
         kMaxClipContentBytes + 512 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = residentKiB(quilp_->pid(), "VmRSS:");
        ASSERT_GT(before, 0);
        ASSERT_TRUE(resetResidentPeak(quilp_->pid()));
        QProcess offer;
        offer.start(QStringLiteral(INCR_OFFER_PATH),
                    {QString::number(c.announced), QString::number(c.total)});
        QByteArray said;
        const auto told = [&](const char* line) -> qsizetype {
            said += offer.readAllStandardOutput();
            return said.count(QByteArray(QByteArray(line) + '\n'));
        };
        ASSERT_TRUE(waitUntil([&] { return told("ready") == 1; }));
        // The reader went away in the middle of the transfer; a later copy is recorded, so the
        // capture has gone on past the offer.
        ASSERT_TRUE(waitUntil([&] { return told("abandoned") == 1; })) << said.right(200).data();
        const QString after = QStringLiteral("after the offer ") + QLatin1String(c.name);
        copyText(after);
        ASSERT_TRUE(waitUntil([&] { return hasText(after); }));
        EXPECT_EQ(told("transfer"), 1) << "asked for once";
        EXPECT_EQ(
            test::databaseRows(database_, QStringLiteral("SELECT COUNT(*) FROM clips WHERE "
                                                         "length(CAST(text AS BLOB)) > 1000000")),
            QStringList{QStringLiteral("0")});
        const qint64 peak = residentKiB(quilp_->pid(), "VmHWM:");
        EXPECT_LT((peak - before) * 1024, kMaxClipContentBytes + 64 * kMiB)
            << "resident " << before / 1024 << " MiB before, peak " << peak / 1024 << " MiB";
        offer.kill();
        offer.waitForFinished();
    }
}

}  // namespace
}  // namespace quilp
