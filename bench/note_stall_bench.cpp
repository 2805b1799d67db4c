// How long the UI thread stalls when the note body holds one line of nearly the note limit: the
// line is pasted, 200 characters are typed one every 10 ms, and the note is loaded into the
// editor again, for a line without any break opportunity and for a Chinese one. Prints the
// worst stall of each step and checks that every typed character arrived:
//   build/release/bench/note_stall_bench   (any display; QT_QPA_PLATFORM=offscreen works)
#include "notes/notepad_page.h"
#include "notes/notepad_page_editor.h"
#include "stall_probe.h"
#include "store/store.h"
#include "support/fake_clipboard.h"
#include "support/future.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using namespace quilp;

// Runs the event loop until the condition holds (the probe ticks meanwhile).
bool until(const std::function<bool()>& condition, int limitMillis = 600'000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limitMillis) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

bool measure(const char* name, const QString& line, NotepadEditor& editor) {
    std::printf("%s, %lld characters on one line (%lld UTF-8 bytes):\n", name,
                static_cast<long long>(line.size()), static_cast<long long>(line.toUtf8().size()));
    editor.setTexts(QString(), QString(), QString());
    editor.focusBody();
    QApplication::clipboard()->setText(line);
    QTest::qWait(50);

    StallProbe probe;
    probe.start();
    QTest::keyClick(editor.bodyInput(), Qt::Key_V, Qt::ControlModifier);
    QTest::qWait(200);
    printStall("  paste", probe.stop());

    const QString typed = QStringLiteral("typed after the paste ").repeated(10).left(200);
    probe.start();
    int next = 0;
    QTimer typing;
    typing.setInterval(10);
    QObject::connect(&typing, &QTimer::timeout, [&] {
        if (next < typed.size()) {
            QTest::sendKeyEvent(QTest::Click, editor.bodyInput(), Qt::Key_unknown, typed.at(next),
                                Qt::NoModifier);
            ++next;
        }
    });
    typing.start();
    until([&] { return next == typed.size(); });
    QTest::qWait(100);
    typing.stop();
    printStall("  200 keys typed", probe.stop());
    const bool complete = editor.body() == line + typed;
    std::printf("  every typed character arrived: %s\n", complete ? "yes" : "NO");

    const QString body = editor.body();
    probe.start();
    editor.setTexts(QString(), body, QString());
    QTest::qWait(200);
    printStall("  note loaded again", probe.stop());
    return complete;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTemporaryDir folder;
    std::shared_ptr<ClipStore> store =
        test::wait(ClipStore::open(folder.filePath(QStringLiteral("marrowby.sqlite"))));
    test::FakeClipboard clipboard;
    QWidget window;
    window.resize(820, 620);
    auto* page = new NotepadPage(
        store, []() -> QCoro::Task<> { co_return; }, &clipboard, &window);
    window.setLayout(new QVBoxLayout);
    window.layout()->addWidget(page);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 2;
    }
    test::run(page->refresh());
    auto* editor = page->findChild<NotepadEditor*>();
    if (editor == nullptr) {
        return 2;
    }
    bool complete = measure("no break opportunity", QString(1'000'000, u'x'), *editor);
    complete =
        measure("Chinese", QStringLiteral("会议纪要今天下午三点").repeated(34'000), *editor) &&
        complete;
    window.close();
    test::wait(store->close());
    return complete ? 0 : 1;
}
