// The screenshot hotkey on the real Quilp, from every state the window can be in: the region
// selector opens over the screen, a drag saves an image record of exactly the selected size and
// counts one use, a pin of it opens with its bottom-right corner where the drag ended, and Escape
// in the selector ends the flow without a word, so that the next press opens the selector again.
#include "module_session.h"
#include "support/temp_folder.h"
#include "support/text_image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace quilp {
namespace {

using test::ModuleSession;
using test::StartState;
using test::waitUntil;
using Mode = test::DesktopWatch::Mode;

struct Scenario {
    const char* name;
    StartState state;
    bool tray;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

const QString kImageCount = QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'");

class ScreenshotE2eTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        ASSERT_TRUE(session_.start(GetParam().tray));
        if (GetParam().state == StartState::NoteWindow) {
            ASSERT_TRUE(session_.enter(StartState::NoteWindow));
            session_.type(QStringLiteral("note before"));
        } else {
            ASSERT_TRUE(session_.enter(GetParam().state));
        }
    }

    // The region selector: a window of Quilp's over the whole screen.
    bool selectorShown() {
        const QStringList shown =
            test::runTool(
                QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(session_.quilp().pid()),
                 QStringLiteral("--name"), QStringLiteral("")})
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& window : shown) {
            if (test::windowGeometry(window) == session_.watch().screen()) {
                return true;
            }
        }
        return false;
    }

    ModuleSession session_;
};

TEST_P(ScreenshotE2eTest, ADragSavesAnImageRecordOfTheSelectedSizeAndItsPinEndsAtTheCursor) {
    session_.key(QStringLiteral("ctrl+shift+q"));
    ASSERT_TRUE(waitUntil([&] { return selectorShown(); })) << "the region selector opens";
    EXPECT_FALSE(session_.noteWindowShown()) << "the note window was closed first";
    if (GetParam().state == StartState::NoteWindow) {
        EXPECT_EQ(session_.sql(QStringLiteral("SELECT body FROM notes")),
                  QStringLiteral("note before"))
            << "and its note saved";
    }

    const QPoint from(300, 240);
    const QPoint to(300 + 257, 240 + 143);
    const auto xdotool = [](const QStringList& arguments) {
        test::runTool(QStringLiteral("xdotool"), arguments);
    };
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    xdotool(
        {QStringLiteral("mousemove"), QString::number(to.x() - 40), QString::number(to.y() - 20)});
    xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
    // Timed from just before the release is sent (xdotool's own start included).
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(session_.waitForSql(kImageCount, QStringLiteral("1")));
    std::printf("[measure] %s: end of the region drag to the image record: %lld ms\n",
                GetParam().name, static_cast<long long>(sinceRelease.elapsed()));
    const QImage image = QImage::fromData(QByteArray::fromHex(
        session_.sql(QStringLiteral("SELECT hex(image) FROM clips WHERE kind = 'image'"))
            .toLatin1()));
    EXPECT_EQ(image.size(), QSize(257, 143));
    EXPECT_TRUE(waitUntil([&] { return session_.usage(QStringLiteral("screenshot")) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !selectorShown(); }));
    EXPECT_TRUE(test::visibleWindows(QStringLiteral("截图提示")).isEmpty());
    EXPECT_EQ(session_.watch().mode(), Mode::Hidden) << "the window stays hidden";

    // The normal window's newest card is the screenshot: its pin ends where the drag ended.
    ASSERT_TRUE(waitUntil([&] {
        session_.key(QStringLiteral("alt+shift+v"));
        return waitUntil(
            [&] { return session_.watch().mode() == Mode::Normal && session_.watch().active(); },
            std::chrono::seconds(5));
    })) << session_.describe(QStringLiteral("failed_normal_") +
                             QString::fromLatin1(GetParam().name));
    test::keepScreenshot(QStringLiteral("screenshot_card_") + QString::fromLatin1(GetParam().name));
    // Clicked again while the window still settles (restored from minimised without a tray).
    ASSERT_TRUE(waitUntil([&] {
        test::click(test::firstCardPinButton(session_.watch().geometry(), GetParam().tray), 1);
        return test::waitForWindow(test::kPinTitle, std::nullopt, std::chrono::seconds(5));
    })) << session_.describe(QStringLiteral("failed_pin_") + QString::fromLatin1(GetParam().name));
    const QString pin = test::visibleWindows(test::kPinTitle).first();
    EXPECT_TRUE(waitUntil([&] {
        return test::windowGeometry(pin) == QRect(from, QSize(257, 143));
    })) << "bottom-right corner at the cursor";
    session_.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return test::visibleWindows(test::kPinTitle).isEmpty(); }));
}

class ScreenshotCancelE2eTest : public ScreenshotE2eTest {};

TEST_P(ScreenshotCancelE2eTest, EscapeInTheSelectorEndsSilentlyAndTheNextPressOpensItAgain) {
    session_.key(QStringLiteral("ctrl+shift+q"));
    ASSERT_TRUE(waitUntil([&] { return selectorShown(); }));
    session_.key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !selectorShown(); }));

    // The cancel ended the flow: the next press opens the selector again at once, not after the
    // flow's 30 s wait for a picture.
    session_.key(QStringLiteral("ctrl+shift+q"));
    EXPECT_TRUE(waitUntil([&] { return selectorShown(); }, std::chrono::seconds(5)))
        << session_.describe();
    session_.key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !selectorShown(); }));
    EXPECT_TRUE(test::visibleWindows(QStringLiteral("截图提示")).isEmpty());
    EXPECT_EQ(session_.sql(kImageCount), QStringLiteral("0"));
    EXPECT_EQ(session_.usage(QStringLiteral("screenshot")), 0);
}

// Large light-on-dark text, which the engine misread before (at 48 px a line came out as English
// guesses, at 64 px two of its characters were wrong): selected with the screenshot-translate
// hotkey, it reaches the translation window as the Chinese it is, and a user's copy of the source
// pane records exactly that.
class ScreenshotTranslateE2eTest : public ScreenshotE2eTest {};

TEST_P(ScreenshotTranslateE2eTest, ChineseOnTheScreenIsReadIntoTheTranslationWindow) {
    ModuleSession& session = session_;
    const QString line = QStringLiteral("数据库已备份到外部硬盘");
    test::TempFolder folder;
    const QString picture = QDir(folder.path()).filePath(QStringLiteral("line.png"));
    ASSERT_TRUE(test::screenText({line}, 64, true).save(picture));
    QProcess viewer;
    viewer.start(QStringLiteral("display"),
                 {QStringLiteral("-title"), QStringLiteral("ocr-sample"),
                  QStringLiteral("-geometry"), QStringLiteral("+300+260"), picture});
    ASSERT_TRUE(test::waitForWindow(QStringLiteral("ocr-sample")));
    const std::optional<QRect> shown =
        test::windowGeometry(test::visibleWindows(QStringLiteral("ocr-sample")).first());
    ASSERT_TRUE(shown);

    session.key(QStringLiteral("ctrl+shift+e"));
    ASSERT_TRUE(waitUntil([&] { return selectorShown(); }));
    const auto xdotool = [](const QStringList& arguments) {
        test::runTool(QStringLiteral("xdotool"), arguments);
    };
    const QRect region = shown->adjusted(2, 2, -2, -2);
    xdotool({QStringLiteral("mousemove"), QString::number(region.left()),
             QString::number(region.top()), QStringLiteral("mousedown"), QStringLiteral("1")});
    xdotool({QStringLiteral("mousemove"), QString::number(region.center().x()),
             QString::number(region.center().y())});
    xdotool({QStringLiteral("mousemove"), QString::number(region.right()),
             QString::number(region.bottom()), QStringLiteral("mouseup"), QStringLiteral("1")});

    const QString title = QStringLiteral("Quilp · 截图翻译");
    ASSERT_TRUE(test::waitForWindow(title)) << session.describe(QStringLiteral("ocr_no_window"));
    const std::optional<QRect> window = test::windowGeometry(test::visibleWindows(title).first());
    ASSERT_TRUE(window);
    test::keepScreenshot(QStringLiteral("screenshot_translate_64px"));
    test::click(QPoint(window->left() + window->width() / 4, window->center().y()), 1);
    session.key(QStringLiteral("ctrl+a"));
    session.key(QStringLiteral("ctrl+c"));
    EXPECT_TRUE(session.waitForSql(
        QStringLiteral("SELECT text FROM clips WHERE kind = 'text' ORDER BY rowid DESC LIMIT 1"),
        line))
        << session.describe(QStringLiteral("ocr_wrong_text"));
    // The translation window is a process of its own that outlives the main one: closed as a
    // user closes it, and ended if that did not work, so that nothing of the test stays behind.
    session.key(QStringLiteral("Escape"));
    if (!waitUntil([&] { return test::visibleWindows(title).isEmpty(); })) {
        const QString pid =
            test::runTool(QStringLiteral("xdotool"),
                          {QStringLiteral("getwindowpid"), test::visibleWindows(title).value(0)});
        if (const int process = pid.trimmed().toInt(); process > 1) {
            ::kill(process, SIGKILL);
        }
        ADD_FAILURE() << "Escape did not close the translation window";
    }
    viewer.kill();
    viewer.waitForFinished();
}

const auto scenarioName = [](const ::testing::TestParamInfo<Scenario>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(FromEveryState, ScreenshotE2eTest,
                         ::testing::Values(Scenario{"hidden", StartState::Hidden, true},
                                           Scenario{"normal", StartState::Normal, true},
                                           Scenario{"quick_bar", StartState::QuickBar, true},
                                           Scenario{"note_window", StartState::NoteWindow, true},
                                           Scenario{"normal_no_tray", StartState::Normal, false}),
                         scenarioName);

INSTANTIATE_TEST_SUITE_P(FromTwoStates, ScreenshotCancelE2eTest,
                         ::testing::Values(Scenario{"hidden", StartState::Hidden, true},
                                           Scenario{"quick_bar", StartState::QuickBar, true}),
                         scenarioName);

INSTANTIATE_TEST_SUITE_P(FromHidden, ScreenshotTranslateE2eTest,
                         ::testing::Values(Scenario{"hidden", StartState::Hidden, true}),
                         scenarioName);

}  // namespace
}  // namespace quilp
