// A search typed into the library page right after the program opens a large history whose
// search index file is gone (an upgrade, an import, a deleted file): the real page and store,
// keys 120 ms apart into the search field, and the time from the last key to the page showing
// the final list; the same once the background build has finished. Runs on an X display with a
// copy of a history made by search_bench:
//   build/release/bench/ui_search_probe /work/benchdata/quilp-search-bench-300000.sqlite
#include "desktop/clipboard.h"
#include "fake_desktop.h"
#include "library/clip_preview.h"
#include "library/library_page.h"
#include "shell/main_process.h"
#include "store/search_index.h"
#include "store/store.h"
#include "support/memory_secret_store.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace {

using namespace quilp;

struct Shown {
    qint64 at;  // ms since the probe started
    QList<Clip> clips;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_search_probe <history made by search_bench>\n");
        return 2;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("marrowby.sqlite"));
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), path)) {
        std::fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    const std::shared_ptr<ClipStore> store = ClipStore::open(path).result();
    // The build writes elsewhere and moves its file into place when done.
    qint64 indexDone = -1;
    QTimer indexWatch;
    QObject::connect(&indexWatch, &QTimer::timeout, [&] {
        if (indexDone < 0 && QFile::exists(SearchIndex::pathFor(path))) {
            indexDone = clock.elapsed();
        }
    });
    indexWatch.start(5);

    bench::FakeDesktop desktop(store);
    QtClipboard clipboard(QGuiApplication::clipboard());
    MainProcess process(
        store, StorageLocation(folder.path()), &desktop.controller, false,
        MainProcess::Services{
            &clipboard, &desktop.channel, {}, std::make_shared<test::MemorySecretStore>()});
    LibraryPage& page = *process.libraryPage();
    std::vector<Shown> shown;
    QObject::connect(&page, &LibraryPage::clipsChanged, [&] {
        shown.push_back({clock.elapsed(), page.clips()});
    });
    page.resize(1100, 720);
    page.show();
    (void)QTest::qWaitFor([&] { return page.clips().size() == 500 && desktop.window.visible; },
                          60000);
    std::printf("500 records shown %lld ms after the opening\n",
                static_cast<long long>(clock.elapsed()));
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("search"));
    search->setFocus();

    const auto type = [&](const QString& word) {
        search->clear();
        QTest::qWait(400);
        for (const QChar c : word) {
            QTest::qWait(120);
            QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        const qint64 lastKey = clock.elapsed();
        const QList<Clip> atLastKey = page.clips();
        QTest::qWait(3000);  // long enough for any walk to end
        const QList<Clip> final = store->list(false, word).result();
        qint64 latency = -1;
        if (sameClipMetadata(atLastKey, final)) {
            latency = 0;  // an earlier key's list was already the final one
        }
        for (const Shown& list : shown) {
            if (latency < 0 && list.at >= lastKey && sameClipMetadata(list.clips, final)) {
                latency = list.at - lastKey;
            }
        }
        std::printf(
            "typed \"%s\", last key %lld ms after the opening (index %s): %lld matches, last "
            "key to the final list on the page %lld ms\n",
            qPrintable(word), static_cast<long long>(lastKey),
            indexDone >= 0 && indexDone < lastKey ? "built" : "being built",
            static_cast<long long>(final.size()), static_cast<long long>(latency));
    };
    // Only the history was copied, not its index file: the store builds one from its opening.
    // Each last key changes the list: the one before it has matches, the whole needle has none
    // (the longest walk) or fewer.
    const QStringList needles{QStringLiteral("github 1x"), QStringLiteral("invoice 12"),
                              QStringLiteral("meeting 9x")};
    for (const QString& needle : needles) {
        type(needle);
    }
    (void)QTest::qWaitFor([&] { return indexDone >= 0; }, 120000);
    std::printf("index built %lld ms after the opening\n", static_cast<long long>(indexDone));
    for (const QString& needle : needles) {
        type(needle);
    }
    return 0;
}
