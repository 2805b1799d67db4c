#include "library/quick_bar.h"

#include "library/clip_preview.h"
#include "store/store.h"
#include "support/future.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QCoroFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace quilp {
namespace {

Clip clipOf(const QString& id, const QString& text, bool favorite = false,
            const QString& kind = ClipKind::text) {
    return Clip{id, kind, text, std::nullopt, favorite, 1'700'000'000'000, 1'700'000'000'000};
}

QList<Clip> numbered(int count) {
    QList<Clip> clips;
    for (int i = 0; i < count; ++i) {
        clips << clipOf(QStringLiteral("id%1").arg(i), QStringLiteral("记录 %1").arg(i));
    }
    return clips;
}

class QuickBarTest : public ::testing::Test {
protected:
    QuickBarTest()
        : store_(test::wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")))))
        , cache_(store_) {
        gate_.start();
    }

    QuickBarActions actions(bool optional = false) {
        QuickBarActions a;
        a.pick = [this](Clip clip) -> QCoro::Task<> {
            picked_ << clip.id;
            if (holdPicks_) {
                co_await gate_.future();
            }
        };
        a.showNormal = [this] {
            ++normals_;
        };
        a.hide = [this] {
            ++hides_;
        };
        if (optional) {
            a.translate = [this](const Clip& clip) {
                translated_ << clip.id;
            };
            a.pin = [this](const Clip& clip) {
                pinned_ << clip.id;
            };
        }
        return a;
    }

    QuickBar& open(const QList<Clip>& clips, bool optional = false) {
        bar_ = std::make_unique<QuickBar>(cache_, actions(optional));
        bar_->setClips(clips);
        bar_->resize(1200, 340);
        bar_->show();
        bar_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(bar_.get()));
        return *bar_;
    }

    template <typename T>
    T* child(const char* name) {
        T* found = bar_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QString footer() { return child<QLabel>("quickFooter")->text(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, modifiers);
    }
    // Waits until the strip's scroll animation has come to rest.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar_->isScrolling(); }, 2000));
        QCoreApplication::processEvents();
    }
    QList<QuickTile*> tiles() {
        QList<QuickTile*> shown;
        for (QuickTile* tile : bar_->findChildren<QuickTile*>()) {
            if (tile->isVisible()) {
                shown << tile;
            }
        }
        return shown;
    }
    QuickTile* tile(int index) {
        for (QuickTile* t : tiles()) {
            if (t->index() == index) {
                return t;
            }
        }
        return nullptr;
    }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    ThumbnailCache cache_;
    std::unique_ptr<QuickBar> bar_;
    QPromise<void> gate_;
    bool holdPicks_ = false;
    QStringList picked_, translated_, pinned_;
    int hides_ = 0;
    int normals_ = 0;
};

TEST_F(QuickBarTest, SearchAndFavouritesFilterTheTiles) {
    QuickBar& bar = open({clipOf("a", "Hello World"), clipOf("b", "say HELLO again", true),
                          clipOf("c", "图片", false, ClipKind::image), clipOf("d", "other")});
    EXPECT_EQ(footer(), QStringLiteral("4 条 · 左右键选择 · Enter 复制并收起 · Esc 隐藏"));

    QTest::keyClicks(child<QLineEdit>("quickSearch"), "hello");
    EXPECT_EQ(bar.visibleClips().size(), 2);
    EXPECT_EQ(bar.query(), QStringLiteral("hello"));
    child<QLineEdit>("quickSearch")->clear();
    // An image record is found by its placeholder text.
    QTest::sendKeyEvent(QTest::Click, child<QLineEdit>("quickSearch"), Qt::Key_unknown,
                        QStringLiteral("图片"), Qt::NoModifier);
    ASSERT_EQ(bar.visibleClips().size(), 1);
    EXPECT_EQ(bar.visibleClips().front().id, QStringLiteral("c"));
    child<QLineEdit>("quickSearch")->clear();

    auto* favorites = child<QToolButton>("quickFavorites");
    EXPECT_EQ(favorites->toolTip(), QStringLiteral("收藏"));
    QTest::mouseClick(favorites, Qt::LeftButton);
    EXPECT_TRUE(bar.favoritesOnly());
    EXPECT_EQ(favorites->toolTip(), QStringLiteral("全部记录"));
    ASSERT_EQ(bar.visibleClips().size(), 1);
    EXPECT_EQ(bar.visibleClips().front().id, QStringLiteral("b"));
    EXPECT_TRUE(bar.hasFocus());

    QTest::keyClicks(child<QLineEdit>("quickSearch"), "world");
    EXPECT_TRUE(bar.visibleClips().isEmpty());
    EXPECT_TRUE(child<QLabel>("quickEmpty")->isVisible());
    EXPECT_EQ(child<QLabel>("quickEmpty")->text(), QStringLiteral("暂无匹配的记录"));
    EXPECT_TRUE(footer().startsWith(QStringLiteral("0 条 · ")));
}

TEST_F(QuickBarTest, ArrowKeysStayWithinTheTilesAndScrollTheStrip) {
    QuickBar& bar = open(numbered(12));
    key(Qt::Key_Left);
    EXPECT_EQ(bar.selectedIndex(), 0);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    settle();
    EXPECT_EQ(bar.selectedIndex(), 2);
    EXPECT_EQ(bar.scrollPosition(), 2 * QuickTile::kExtent);
    ASSERT_NE(tile(2), nullptr);
    EXPECT_TRUE(tile(2)->isSelected());
    EXPECT_FALSE(tile(1)->isSelected());
    for (int i = 0; i < 14; ++i) {
        key(Qt::Key_Right);
    }
    settle();
    EXPECT_EQ(bar.selectedIndex(), 11);
    EXPECT_GT(bar.scrollPosition(), 0);
    EXPECT_LT(bar.scrollPosition(), 11 * QuickTile::kExtent);  // limited to the strip's end
    ASSERT_NE(tile(11), nullptr);
    EXPECT_TRUE(tile(11)->isVisible());

    key(Qt::Key_Escape);
    EXPECT_EQ(hides_, 1);
}

TEST_F(QuickBarTest, EnterPicksTheSelectedTileOnceAndThenStartsOver) {
    holdPicks_ = true;
    QuickBar& bar = open(numbered(12));
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Right);
    }
    settle();
    key(Qt::Key_Return);
    key(Qt::Key_Enter);
    QTest::mouseClick(tile(3), Qt::LeftButton);
    EXPECT_EQ(picked_, QStringList{"id4"});
    EXPECT_TRUE(bar.isBusy());

    gate_.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.isBusy(); }, 2000));
    settle();
    EXPECT_EQ(bar.selectedIndex(), 0);
    EXPECT_EQ(bar.scrollPosition(), 0);

    QTest::mouseClick(tile(2), Qt::LeftButton);
    EXPECT_EQ(picked_, (QStringList{"id4", "id2"}));
}

TEST_F(QuickBarTest, EnterWithNothingVisibleDoesNothing) {
    open({});
    key(Qt::Key_Return);
    EXPECT_TRUE(picked_.isEmpty());
    EXPECT_TRUE(child<QLabel>("quickEmpty")->isVisible());
}

TEST_F(QuickBarTest, TypingSearchesFromTheFirstTile) {
    QuickBar& bar = open(numbered(12));
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Right);
    }
    settle();
    ASSERT_GT(bar.scrollPosition(), 0);
    // Typed on the bar itself, the text goes to the search field.
    QTest::keyClick(&bar, Qt::Key_1);
    settle();
    EXPECT_EQ(bar.query(), QStringLiteral("1"));
    EXPECT_EQ(bar.visibleClips().size(), 3);  // 1, 10, 11
    EXPECT_EQ(bar.selectedIndex(), 0);
    EXPECT_EQ(bar.scrollPosition(), 0);
    // Down leaves the field for the tiles; Enter there picks.
    key(Qt::Key_Down);
    EXPECT_TRUE(bar.hasFocus());
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    EXPECT_EQ(picked_, QStringList{"id10"});
}

TEST_F(QuickBarTest, ARefreshThatChangesNothingKeepsSelectionAndScroll) {
    QuickBar& bar = open(numbered(12));
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Right);
    }
    settle();
    const int scroll = bar.scrollPosition();
    bar.setClips(numbered(12));
    settle();
    EXPECT_EQ(bar.selectedIndex(), 3);
    EXPECT_EQ(bar.scrollPosition(), scroll);

    // A changed record further down keeps them too; a new first record starts over.
    QList<Clip> changed = numbered(12);
    changed[5].favorite = true;
    bar.setClips(changed);
    settle();
    EXPECT_EQ(bar.selectedIndex(), 3);
    QList<Clip> fresh = numbered(12);
    fresh.prepend(clipOf("new", "新记录"));
    bar.setClips(fresh);
    settle();
    EXPECT_EQ(bar.selectedIndex(), 0);
    EXPECT_EQ(bar.scrollPosition(), 0);
}

TEST_F(QuickBarTest, AVerticalWheelScrollsSidewaysButNotWithShift) {
    QuickBar& bar = open(numbered(12));
    QWidget* viewport =
        child<QWidget>("quickStrip")->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    ASSERT_NE(viewport, nullptr);
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(100, 50), viewport->mapToGlobal(QPointF(100, 50)), QPoint(),
                          angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(QPoint(0, -120), Qt::NoModifier);
    EXPECT_EQ(bar.scrollPosition(), 120);
    wheel(QPoint(0, -120), Qt::ShiftModifier);
    EXPECT_EQ(bar.scrollPosition(), 120);
    wheel(QPoint(0, 120), Qt::NoModifier);
    EXPECT_EQ(bar.scrollPosition(), 0);
    // The wheel moves the strip, not the selection.
    EXPECT_EQ(bar.selectedIndex(), 0);
}

TEST_F(QuickBarTest, TileButtonsOnlyForTheGivenActions) {
    const QList<Clip> clips{clipOf("t", "text"), clipOf("i", "图片", false, ClipKind::image)};
    open(clips);
    EXPECT_FALSE(tile(0)->findChild<QToolButton*>(QStringLiteral("tileTranslate"))->isVisible());
    EXPECT_FALSE(tile(1)->findChild<QToolButton*>(QStringLiteral("tilePin"))->isVisible());

    open(clips, true);
    EXPECT_TRUE(tile(0)->findChild<QToolButton*>(QStringLiteral("tileTranslate"))->isVisible());
    EXPECT_FALSE(tile(0)->findChild<QToolButton*>(QStringLiteral("tilePin"))->isVisible());
    auto* pin = tile(1)->findChild<QToolButton*>(QStringLiteral("tilePin"));
    ASSERT_TRUE(pin->isVisible());
    QTest::mouseClick(pin, Qt::LeftButton);
    QTest::mouseClick(tile(0)->findChild<QToolButton*>(QStringLiteral("tileTranslate")),
                      Qt::LeftButton);
    EXPECT_EQ(pinned_, QStringList{"i"});
    EXPECT_EQ(translated_, QStringList{"t"});
    EXPECT_TRUE(picked_.isEmpty());
}

TEST_F(QuickBarTest, ALongListKeepsOnlyTheTilesInView) {
    QuickBar& bar = open(numbered(500));
    EXPECT_LT(tiles().size(), 10);
    bar.setFocus();
    for (int i = 0; i < 40; ++i) {
        key(Qt::Key_Right);
    }
    settle();
    ASSERT_NE(tile(40), nullptr);
    EXPECT_EQ(tile(0), nullptr);
    EXPECT_LT(tiles().size(), 10);
    EXPECT_EQ(footer().left(6), QStringLiteral("500 条 "));
}

TEST_F(QuickBarTest, TopRowButtonsRunTheirActions) {
    open(numbered(1));
    QTest::mouseClick(child<QToolButton>("quickNormalWindow"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("quickHide"), Qt::LeftButton);
    EXPECT_EQ(normals_, 1);
    EXPECT_EQ(hides_, 1);
    EXPECT_EQ(child<QLineEdit>("quickSearch")->placeholderText(), QStringLiteral("搜索记录"));
}

}  // namespace
}  // namespace quilp
