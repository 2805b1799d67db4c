// The screenshot hotkey on the real Quilp, from every state the window can be in: the region
// selector opens over the screen, a drag saves an image record of exactly the selected size,
// Escape in the selector ends the flow without a word, and a second press while the flow waits
// does nothing.
#include "desktop_session.h"

#include "store/store.h"
#include "support/future.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>

namespace quilp {
namespace {

using test::DesktopSession;
using test::eventually;

const QString kMainTitle = QStringLiteral("Quilp");
const QString kNoteTitle = QStringLiteral("Quilp · 记事本");
const QRect kScreen(0, 0, 1920, 1080);

enum class StartState { Hidden, Normal, QuickBar, NoteWindow };

struct Scenario {
    const char* name;
    StartState state;
    bool tray;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds period) {
    return !eventually([&] { return !condition(); }, period);
}

class ScreenshotE2eTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        session_ = std::make_unique<DesktopSession>(
            DesktopSession::Options{.tray = GetParam().tray, .screen = kScreen.size()});
        if (!session_->ready()) {
            GTEST_SKIP() << session_->error().toStdString();
        }
        QDir().mkpath(QFileInfo(session_->databasePath()).absolutePath());
        std::shared_ptr<ClipStore> store = test::wait(ClipStore::open(session_->databasePath()));
        test::wait(
            store->setSetting(QStringLiteral("extensions.v1"),
                              QStringLiteral(R"({"translationSource":"official",)"
                                             R"("translation":{"installed":true,"enabled":true},)"
                                             R"("screenshot":{"installed":true,"enabled":true},)"
                                             R"("notepad":{"installed":true,"enabled":true}})")));
        test::wait(store->close());
        session_->start(QStringLiteral(QUILP_EXECUTABLE));
        ASSERT_TRUE(eventually([&] { return session_->activeWindowName() == kMainTitle; }));
        // The host shows the window before the hotkeys are registered: wait until the quick bar
        // answers its hotkey, then the toggle hotkey brings the normal window back.
        ASSERT_TRUE(pressUntil(QStringLiteral("alt+shift+c"), [&] { return quickBarShown(); }));
        ASSERT_TRUE(pressUntil(QStringLiteral("alt+shift+v"), [&] {
            return !session_->windows(kMainTitle).isEmpty() && !quickBarShown();
        }));
        desktopOverlays_ = session_->windowsAt(kScreen).size();
        enter(GetParam().state);
    }

    QString key(const QString& combo) const {
        return session_->xdotool(
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combo});
    }
    QString sql(const QString& query) const {
        return session_->run(QStringLiteral("sqlite3"), {session_->databasePath(), query})
            .trimmed();
    }
    bool pressUntil(const QString& combo, const std::function<bool()>& done) {
        return eventually([&] {
            key(combo);
            return eventually(done, std::chrono::seconds(3));
        });
    }
    bool quickBarShown() const {
        for (const QString& window : session_->windows(kMainTitle)) {
            const QRect box = session_->geometry(window);
            if (box.width() == kScreen.width() && box.bottom() >= 1000) {
                return true;
            }
        }
        return false;
    }
    // One more full-screen window than the desktop has of its own (the compositor's overlay).
    bool selectorShown() const { return session_->windowsAt(kScreen).size() > desktopOverlays_; }

    void enter(StartState state) {
        switch (state) {
            case StartState::Normal:
                break;
            case StartState::Hidden:
                key(QStringLiteral("alt+shift+v"));
                ASSERT_TRUE(eventually([&] { return session_->windows(kMainTitle).isEmpty(); }));
                break;
            case StartState::QuickBar:
                key(QStringLiteral("alt+shift+c"));
                ASSERT_TRUE(eventually([&] { return quickBarShown(); }));
                break;
            case StartState::NoteWindow:
                key(QStringLiteral("alt+shift+n"));
                ASSERT_TRUE(eventually([&] { return session_->activeWindowName() == kNoteTitle; }));
                session_->xdotool({QStringLiteral("type"), QStringLiteral("note before")});
                break;
        }
    }

    std::unique_ptr<DesktopSession> session_;
    qsizetype desktopOverlays_ = 0;
};

TEST_P(ScreenshotE2eTest, ADragSavesAnImageRecordOfExactlyTheSelectedSize) {
    key(QStringLiteral("ctrl+shift+q"));
    ASSERT_TRUE(eventually([&] { return selectorShown(); })) << "the region selector opens";
    EXPECT_TRUE(session_->windows(kNoteTitle).isEmpty()) << "the note window was closed first";
    if (GetParam().state == StartState::NoteWindow) {
        EXPECT_EQ(sql(QStringLiteral("SELECT body FROM notes")), QStringLiteral("note before"))
            << "and its note saved";
    }

    const QPoint from(300, 240);
    const QPoint to(300 + 257, 240 + 143);
    session_->xdotool({QStringLiteral("mousemove"), QString::number(from.x()),
                       QString::number(from.y()), QStringLiteral("mousedown"),
                       QStringLiteral("1")});
    session_->xdotool(
        {QStringLiteral("mousemove"), QString::number(to.x() - 40), QString::number(to.y() - 20)});
    session_->xdotool(
        {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
    QElapsedTimer sinceRelease;
    session_->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    sinceRelease.start();
    ASSERT_TRUE(eventually([&] {
        return sql(QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'")) ==
               QStringLiteral("1");
    }));
    std::printf("[measure] %s: end of the region drag to the image record: %lld ms\n",
                GetParam().name, static_cast<long long>(sinceRelease.elapsed()));
    // Read again while another write holds the database for a moment.
    QImage image;
    EXPECT_TRUE(eventually([&] {
        image = QImage::fromData(QByteArray::fromHex(
            sql(QStringLiteral("SELECT hex(image) FROM clips WHERE kind = 'image'")).toLatin1()));
        return !image.isNull();
    }));
    EXPECT_EQ(image.size(), QSize(257, 143));
    EXPECT_TRUE(eventually([&] { return !selectorShown(); }));
    EXPECT_TRUE(session_->windows(QStringLiteral("截图提示")).isEmpty());
}

// The cancelled flow waits its full 30 s, so it runs from fewer states.
class ScreenshotCancelE2eTest : public ScreenshotE2eTest {};

TEST_P(ScreenshotCancelE2eTest,
       EscapeInTheSelectorEndsSilentlyAndASecondPressWhileWaitingDoesNothing) {
    key(QStringLiteral("ctrl+shift+q"));
    ASSERT_TRUE(eventually([&] { return selectorShown(); }));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(eventually([&] { return !selectorShown(); }));

    // The flow still waits for a picture: another press opens nothing.
    key(QStringLiteral("ctrl+shift+q"));
    EXPECT_TRUE(holdsFor([&] { return !selectorShown(); }, std::chrono::seconds(3)));

    // After the wait (30 s) the flow has ended without a dialog; the hotkey works again.
    EXPECT_TRUE(eventually(
        [&] {
            key(QStringLiteral("ctrl+shift+q"));
            return eventually([&] { return selectorShown(); }, std::chrono::seconds(2));
        },
        std::chrono::seconds(45)));
    EXPECT_TRUE(session_->windows(QStringLiteral("截图提示")).isEmpty());
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'")),
              QStringLiteral("0"));
    key(QStringLiteral("Escape"));
}

INSTANTIATE_TEST_SUITE_P(FromEveryState, ScreenshotE2eTest,
                         ::testing::Values(Scenario{"hidden", StartState::Hidden, true},
                                           Scenario{"normal", StartState::Normal, true},
                                           Scenario{"quick_bar", StartState::QuickBar, true},
                                           Scenario{"note_window", StartState::NoteWindow, true},
                                           Scenario{"normal_no_tray", StartState::Normal, false}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(FromTwoStates, ScreenshotCancelE2eTest,
                         ::testing::Values(Scenario{"hidden", StartState::Hidden, true},
                                           Scenario{"quick_bar", StartState::QuickBar, true}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quilp
