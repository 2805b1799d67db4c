// How long the UI thread stalls while the library works on a large history: a 2 ms timer on
// the UI thread measures its own lateness while 500 of 100,000 records load at start, the filter
// switches, a search is typed, and a 20 MiB text and a 12 MB PNG copied by xclip are captured;
// then ten texts copied 20 ms apart by another program, five times. Runs on an X display
// (xvfb-run):
//   build/release/bench/ui_stall_bench
#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "fake_desktop.h"
#include "library/capture.h"
#include "library/clip_grid.h"
#include "library/library_page.h"
#include "library/library_view.h"
#include "noise_png.h"
#include "shell/main_process.h"
#include "stall_probe.h"
#include "store/store.h"
#include "support/memory_secret_store.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdio>
#include <ctime>
#include <utility>

namespace {

using namespace quilp;

// Writes the history straight into the table and blocks until it is there. The single transaction
// saves a commit per row, and an exception before commit() rolls all rows back.
void fill(ClipStore& store, int records) {
    store
        .exclusive([records](SQLite::Database& db) {
            SQLite::Transaction transaction(db);
            SQLite::Statement insert(db,
                                     "INSERT INTO clips (id, kind, text, favorite, updated_at) "
                                     "VALUES (?, 'text', ?, ?, ?)");
            for (int i = 0; i < records; ++i) {
                // The id is the index in hex, padded with zeros to 64 digits, so 255 becomes 62
                // zeros and "ff". No two rows collide.
                insert.bind(1, QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')).toStdString());
                // arg() replaces both %1 places, so the number stands in the sentence and in the
                // address.
                insert.bind(2,
                            QStringLiteral("记录 %1 今天下午三点在三楼会议室讨论新版本的发布计划，"
                                           "请大家提前准备好各自负责模块的进度说明。 "
                                           "https://example.com/%1")
                                .arg(i)
                                .toStdString());
                // Every twentieth record is a favorite: 5,000 of 100,000, enough to fill a
                // 500-record list under that filter too.
                insert.bind(3, i % 20 == 0 ? 1 : 0);
                // Record 0 is the newest and each following one is a second older; record 99,999
                // lies almost 28 hours back.
                insert.bind(4, int64_t{1'700'000'000'000} - int64_t{i} * 1000);
                insert.exec();
                // SQLite accepts new bindings only after a reset. The old values stay bound until
                // the next round overwrites all four.
                insert.reset();
            }
            transaction.commit();
        })
        .waitForFinished();
}

// Another program takes the clipboard; xclip stays in the background as its owner. Waited for
// with the loop running, so the wait is not counted as a stall.
void xclipOffer(const QString& type, const QString& path) {
    // A failed start also leaves the state at NotRunning, so the wait then ends without using up
    // its 60 s.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), type, QStringLiteral("-i"), path});
    (void)QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 60000);
}

// The library runs inside this process, so the figure includes the bench itself. mid(6) cuts off
// the six characters of "VmRSS:", leaving the number and its unit; "?" means that no such line was
// found.
QByteArray residentMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed();
        }
    }
    return "?";
}

// Counted with the loop running, so the wait for the store is not counted as a stall.
int countRecords(ClipStore& store) {
    QFuture<int> counting = store.exclusive([](SQLite::Database& db) {
        return db.execAndGet("SELECT COUNT(*) FROM clips WHERE deleted = 0").getInt();
    });
    (void)QTest::qWaitFor([&] { return counting.isFinished(); }, 60000);
    // If the wait above ran out, result() blocks the UI thread until the count is ready.
    return counting.result();
}

}  // namespace

// There is no exec(): events are handled inside the QTest waits. Work done in a direct call
// between probe.start() and probe.stop() therefore holds up the probe's timer and shows as a
// stall, while waiting does not.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const std::shared_ptr<ClipStore> store =
        ClipStore::open(folder.filePath(QStringLiteral("marrowby.sqlite"))).result();
    fill(*store, 100'000);
    store->setPaused(false).waitForFinished();
    std::printf("records: %d\n", countRecords(*store));

    bench::FakeDesktop desktop(store);
    QtClipboard clipboard(QGuiApplication::clipboard());
    StallProbe probe;

    // Started before the process is built, so building the page counts as well as loading the
    // first list.
    probe.start();
    MainProcess process(
        store, StorageLocation(folder.path()), &desktop.controller, false,
        MainProcess::Services{
            &clipboard, &desktop.channel, {}, std::make_shared<test::MemorySecretStore>()});
    LibraryPage& page = *process.libraryPage();
    // The capture steps further down need copies by other programs to reach this process's
    // capture.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &process.capture(),
                     &Capture::clipboardChanged);
    page.resize(1100, 720);
    page.show();
    (void)QTest::qWaitFor([&] { return page.clips().size() == 500 && desktop.window.visible; },
                          60000);
    // Keeps the loop running after the list has arrived, so that the painting it causes still
    // falls into this measurement.
    QTest::qWait(300);
    printStall("start, 500 of 100,000 records shown", probe.stop());
    std::printf("resident memory, 500 of 100,000 records shown: %s\n",
                residentMemory().constData());
    {
        // A second page on the same history, once Qt's first-window costs (fonts, styles) are
        // paid: what the records themselves cost at start.
        bench::FakeDesktop other(store);
        probe.start();
        // Declared after the desktop it gets pointers into, so it is destroyed first. Both are
        // gone at the end of this block, and later steps run with the first page alone.
        MainProcess secondProcess(
            store, StorageLocation(folder.path()), &other.controller, false,
            MainProcess::Services{
                &clipboard, &other.channel, {}, std::make_shared<test::MemorySecretStore>()});
        LibraryPage& second = *secondProcess.libraryPage();
        second.resize(1100, 720);
        second.show();
        (void)QTest::qWaitFor([&] { return second.clips().size() == 500 && other.window.visible; },
                              60000);
        QTest::qWait(300);
        printStall("second start (Qt warm), 500 of 100,000 records shown", probe.stop());
    }

    ClipGrid& grid = page.findChild<LibraryView*>()->grid();
    probe.start();
    for (int step = 0; step < 40; ++step) {
        // setValue() clamps to the scroll bar's range, so steps past the end do nothing. The 16 ms
        // wait, about one frame at 60 Hz, lets each step be painted.
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 400);
        QTest::qWait(16);
    }
    printStall("scrolling 40 steps of 400 px", probe.stop());

    auto* favorites = page.findChild<QPushButton*>(QStringLiteral("chip_favorite"));
    auto* all = page.findChild<QPushButton*>(QStringLiteral("chip_all"));
    std::pair<double, double> worst{0, 0};
    // Each half of the pair keeps its own maximum, so the two printed numbers may come from
    // different steps: {5, 1} and {3, 2} give {5, 2}.
    const auto keepWorst = [&worst](std::pair<double, double> stall) {
        worst = {std::max(worst.first, stall.first), std::max(worst.second, stall.second)};
    };
    for (int i = 0; i < 3; ++i) {
        for (QPushButton* chip : {favorites, all}) {
            probe.start();
            chip->click();
            // Read after the click, so the wait relies on the new list arriving through the event
            // loop and not within click() itself.
            const QList<Clip> before = page.clips();
            (void)QTest::qWaitFor([&] { return !sameClipMetadata(page.clips(), before); }, 60000);
            QTest::qWait(100);
            keepWorst(probe.stop());
        }
    }
    printStall("filter switch (我的收藏 <-> 全部记录, 6 switches)", worst);

    auto* search = page.findChild<QLineEdit*>(QStringLiteral("search"));
    search->setFocus();
    // Reset, or a filter switch slower than every keystroke would be reported as the search's
    // worst.
    worst = {0, 0};
    for (const QChar c : QStringLiteral("会议室 99")) {
        probe.start();
        // These characters go in as text; the field needs no key code to insert them.
        QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::qWait(250);
        keepWorst(probe.stop());
    }
    printStall("typed search (6 keystrokes, 250 ms apart)", worst);
    search->clear();
    // The full list comes back here, while the probe is stopped, and so does not count towards the
    // first capture.
    QTest::qWait(500);

    const QString textPath = folder.filePath(QStringLiteral("big.txt"));
    QFile text(textPath);
    text.open(QIODevice::WriteOnly);
    // With the 16 characters at the end the text is exactly kMaxClipContentBytes long.
    text.write(QByteArray(kMaxClipContentBytes - 16, 'x') + "0123456789abcdef");
    // Closing flushes the data to disk. The QFile lives until main ends, and xclip reads the file
    // by its path long before that.
    text.close();
    const QString pngPath = folder.filePath(QStringLiteral("big.png"));
    QFile png(pngPath);
    png.open(QIODevice::WriteOnly);
    png.write(noisePng(QSize(2000, 2000)));  // about 12 MB
    png.close();
    struct Big {
        const char* name;
        QString type;
        QString path;
    };
    for (const Big& big : {Big{"20 MiB text", QStringLiteral("UTF8_STRING"), textPath},
                           Big{"PNG", QStringLiteral("image/png"), pngPath}}) {
        // Taken before the copy, since a rise above this number is the sign that the capture was
        // stored.
        const int before = countRecords(*store);
        probe.start();
        xclipOffer(big.type, big.path);
        (void)QTest::qWaitFor([&] { return countRecords(*store) > before; }, 60000);
        QTest::qWait(300);
        // Held in a local so that constData() stays valid during the printStall call.
        const QByteArray step = QStringLiteral("capture of a %1-byte %2")
                                    .arg(QFileInfo(big.path).size())
                                    .arg(QString::fromUtf8(big.name))
                                    .toUtf8();
        printStall(step.constData(), probe.stop());
    }

    // The run number is part of the prefix, so no text repeats between runs: the first run copies
    // "快速复制0 0" to "快速复制0 9". The tool needs about 200 ms for ten copies and serves the last for 3
    // s more, so each run takes over 3 s.
    for (int run = 0; run < 5; ++run) {
        const int before = countRecords(*store);
        QProcess burst;
        burst.start(
            QStringLiteral(UI_COPY_BURST_PATH),
            {QStringLiteral("快速复制%1").arg(run), QStringLiteral("10"), QStringLiteral("20")});
        (void)QTest::qWaitFor([&] { return burst.state() == QProcess::NotRunning; }, 30000);
        (void)QTest::qWaitFor([&] { return countRecords(*store) - before >= 10; }, 3000);
        // The wait above gives up after 3 s, so the number printed may be below 10.
        std::printf("ten texts copied 20 ms apart, run %d: %d of 10 recorded\n", run + 1,
                    countRecords(*store) - before);
    }
    return 0;
}
