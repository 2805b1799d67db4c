// Shows the shortcut hint with four rows over a colourful desktop and saves the top-left corner
// of the screen as PNG files (plain and with a hovered row), for looking at the panel by eye:
//   hint_snapshot <output-prefix>
#include "common/desktop_channel.h"
#include "host/hint_panel.h"
#include "host/hotkey_hint_service.h"
#include "host/shortcut_hint.h"

#include <QApplication>
#include <QCursor>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// A busy backdrop for the panel: the gradient gives it changing colours and the text gives it hard
// edges, so the frosting can be judged.
class Desktop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sky(0, 0, width(), height());
        sky.setColorAt(0, QColor(0x2E, 0x86, 0xDE));
        sky.setColorAt(0.5, QColor(0xF3, 0x9C, 0x12));
        sky.setColorAt(1, QColor(0x27, 0xAE, 0x60));
        painter.fillRect(rect(), sky);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 28, QFont::Bold));
        // Baselines at 40, 100 and so on to 460: eight lines, reaching below the four-row panel.
        for (int y = 40; y < 500; y += 60) {
            painter.drawText(30, y, QStringLiteral("桌面上的文字 Desktop text"));
        }
    }
};

quilp::Value hintSettings() {
    using quilp::Value;
    using quilp::ValueMap;
    Value::List rows;
    // The notepad label has no double space, so all of it is the name and no shortcut is split
    // off.
    const char* labels[][2] = {{"quick", "快捷栏  Alt+Shift+C"},
                               {"screenshot", "截图  Alt+Shift+S"},
                               {"notepad", "记事本，一个很长很长的名称用于查看省略号的效果"},
                               {"disableHint", "暂停提示  Ctrl+Shift+H"}};
    for (const auto& label : labels) {
        rows.push_back(ValueMap{{QStringLiteral("id"), Value(label[0])},
                                {QStringLiteral("label"), Value(label[1])}});
    }
    // 72 is the H key and 6 is Ctrl (2) plus Shift (4), matching the last row's label.
    return ValueMap{{QStringLiteral("modifier"), Value("Ctrl")},
                    {QStringLiteral("entries"), Value(rows)},
                    {QStringLiteral("disableKey"), Value(72)},
                    {QStringLiteral("disableModifiers"), Value(6)}};
}

// Four rows make a panel of 392 by 114 + 4 * 49 = 310, which the 460 by 420 area holds together
// with its 18 pixel offset.
void save(const QString& path) {
    QApplication::primaryScreen()->grabWindow(0, 0, 0, 460, 420).save(path);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Checked after QApplication is built, because that takes the options it knows out of argc and
    // argv.
    if (argc < 2) {
        return 2;
    }
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    Desktop desktop;
    desktop.setGeometry(QApplication::primaryScreen()->geometry());
    desktop.show();

    quilp::DesktopChannel channel;
    // Test mode is on, since hintTestModifier is refused without it.
    quilp::host::HotkeyHintService service(channel, true);
    channel.setMethodHandler(
        [&](const QString& method, const quilp::Value& argument, quilp::MethodReply reply) {
            service.handle(method, argument, reply);
        });
    // setHint has to go first: the test modifier is refused until there is a hint to show.
    QTimer::singleShot(500, [&] {
        channel.invoke(QStringLiteral("setHint"), hintSettings());
        channel.invoke(QStringLiteral("hintTestModifier"), true);
    });
    QTimer::singleShot(1200, [&] {
        save(prefix + QStringLiteral("-plain.png"));
        // The cursor moves only after the plain picture is saved. 77 + 49 + 20 = 146 is inside row
        // 1, and the 600 ms until the next picture leave time for the hover to be painted.
        QCursor::setPos(service.hint()->panel()->geometry().topLeft() + QPoint(200, 77 + 49 + 20));
    });
    QTimer::singleShot(1800, [&] {
        save(prefix + QStringLiteral("-hover.png"));
        QApplication::quit();
    });
    return QApplication::exec();
}
