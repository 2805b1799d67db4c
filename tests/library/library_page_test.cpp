#include "page_fixture.h"

#include "library/clip_grid.h"
#include "library/clip_list_model.h"
#include "library/library_view.h"
#include "library/quick_bar.h"
#include "store/extensions.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include <atomic>
#include <future>
#include <memory>
#include <utility>

namespace quilp {
namespace {

using test::wait;

// Holds the store's queue from its turn until released (at the latest when it goes), and tells
// when that turn has come.
class StoreHold {
public:
    explicit StoreHold(ClipStore& store) : state_(std::make_shared<State>()) {
        done_ = store.exclusive(
            [state = state_, opened = state_->opened.get_future().share()](SQLite::Database&) {
                state->holding = true;
                opened.wait();
            });
    }
    ~StoreHold() { release(); }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;

    bool holding() const { return state_->holding; }
    void release() {
        if (!std::exchange(state_->released, true)) {
            state_->opened.set_value();
        }
    }
    const QFuture<void>& done() const { return done_; }

private:
    struct State {
        std::promise<void> opened;
        std::atomic<bool> holding = false;
        bool released = false;  // UI thread only
    };
    std::shared_ptr<State> state_;
    QFuture<void> done_;
};

// The page on Qt's offscreen platform, whose clipboard lives in this process.
class LibraryPageTest : public test::PageFixture {
protected:
    ClipGrid& grid() { return page_->findChild<LibraryView*>()->grid(); }
    QString clipboardText() { return QGuiApplication::clipboard()->text(); }
};

QByteArray samplePng() {
    QImage image(64, 40, QImage::Format_RGB32);
    image.fill(QColor(0x9E, 0xE5, 0xD1));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST_F(LibraryPageTest, FooterFiltersFavouritesAndDelete) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("一")));
    const QString second = wait(store_->save(std::nullopt, QStringLiteral("二")));
    test::run(page_->refresh());
    auto* footer = page_->findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->text(), QStringLiteral("● 本地存储   ·   2 条   ·   自动记录中"));

    test::run(page_->change(page_->clips().first()));
    page_->findChild<QPushButton*>(QStringLiteral("chip_favorite"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 1; }));
    EXPECT_EQ(page_->clips().first().id, second);

    test::run(page_->change(page_->clips().first(), true));
    EXPECT_TRUE(page_->clips().isEmpty());
    auto* placeholder = page_->findChild<QLabel*>(QStringLiteral("placeholderTitle"));
    EXPECT_EQ(placeholder->text(), QStringLiteral("从第一次复制开始"));

    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setText(QStringLiteral("三"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return placeholder->text() == QStringLiteral("没有找到匹配的记录"); }));
}

// Two refreshes that meet in the store's queue (a capture's and a copy's, on a busy machine): the
// newer one shows the list. That is no failure for the older one: it ends quietly, where its
// caller used to report a failed capture or copy.
TEST_F(LibraryPageTest, ARefreshWhoseListANewerOneReplacedEndsQuietly) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("一")));
    StoreHold held(*store_);
    QCoro::Task<> older = page_->refresh();  // its purge waits behind the held store
    QCoro::Task<> newer = page_->refresh();
    StoreHold heldAgain(*store_);
    held.release();
    // Both purges have answered; both refreshes now ask for their lists while the store is held
    // again, so the older list has not started when the newer one is asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldAgain.holding(); }));
    QCoreApplication::sendPostedEvents();
    heldAgain.release();
    EXPECT_NO_THROW(test::run(std::move(older)));
    EXPECT_NO_THROW(test::run(std::move(newer)));
    wait(heldAgain.done());
    ASSERT_EQ(page_->clips().size(), 1);
    EXPECT_EQ(page_->clips().first().text, QStringLiteral("一"));
}

// The newest refresh's list is replaced before it starts by a list asked for after it (on a busy
// machine: an older refresh whose purge answered later than the newest one's). No newer refresh
// will show the records, so the newest one must ask again; ending quietly left the page on its
// old list for good (a capture test saw three saved copies and an empty page).
TEST_F(LibraryPageTest, TheNewestRefreshShowsItsListAfterALaterListReplacedIt) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("一")));
    StoreHold held(*store_);
    QCoro::Task<> newest = page_->refresh();  // its purge waits behind the held store
    StoreHold heldAgain(*store_);
    held.release();
    // The purge has answered; the refresh asks for its list while the store is held again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldAgain.holding(); }));
    QCoreApplication::sendPostedEvents();
    // Its answer does not matter: the page asking again may replace it in turn.
    const QFuture<QList<Clip>> later = store_->list(false, QString());
    heldAgain.release();
    EXPECT_NO_THROW(test::run(std::move(newest)));
    wait(heldAgain.done());
    ASSERT_EQ(page_->clips().size(), 1);
    EXPECT_EQ(page_->clips().first().text, QStringLiteral("一"));
}

TEST_F(LibraryPageTest, ImageFilterShowsOnlyImagesAmongTheListed) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("文字")));
    const QString image = wait(store_->save(samplePng(), std::nullopt));
    test::run(page_->refresh());
    auto* footer = page_->findChild<QLabel*>(QStringLiteral("footer"));
    page_->findChild<QPushButton*>(QStringLiteral("chip_image"))->click();
    EXPECT_EQ(footer->text(), QStringLiteral("● 本地存储   ·   1 条   ·   自动记录中"));
    ASSERT_EQ(grid().model().rowCount(), 1);
    EXPECT_EQ(grid().model().clipAt(0).id, image);
    page_->findChild<QPushButton*>(QStringLiteral("chip_all"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid().model().rowCount() == 2; }));
}

TEST_F(LibraryPageTest, QuickModeShowsTheQuickBarWithAFreshList) {
    start();
    wait(store_->save(std::nullopt, QStringLiteral("alpha")));
    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setText(QStringLiteral("zzz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().isEmpty(); }));

    test::run(controller_->toggleQuick());
    auto* bar = page_->findChild<QuickBar*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->visibleClips().size() == 1; }));
    EXPECT_TRUE(search->text().isEmpty());

    bar->pick(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_.visible; }));
    EXPECT_EQ(clipboardText(), QStringLiteral("alpha"));
}

TEST_F(LibraryPageTest, TheSearchClearButtonGoesWithTheQuickBarsReset) {
    start();
    page_->show();
    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QStringLiteral("查"),
                        Qt::NoModifier);
    auto* clear = search->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clear->property("opacity").toReal() > 0.99; }));

    test::run(controller_->toggleQuick());
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clear->property("opacity").toReal() < 0.01; }));
}

// A page opened over the library (settings, account) keeps the keyboard when the window is shown
// again, as by the start's own show, which can come after the user opened the page and began
// typing there.
TEST_F(LibraryPageTest, AShowLeavesTheKeyboardWithAPageOpenedOverTheLibrary) {
    start();
    QStackedWidget pages;
    pages.addWidget(page_);
    auto* over = new QLineEdit(&pages);
    pages.addWidget(over);
    pages.show();
    pages.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pages));
    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    test::run(controller_->show());
    EXPECT_EQ(QApplication::focusWidget(), search);

    pages.setCurrentWidget(over);
    over->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), over);
    test::run(controller_->show());
    EXPECT_EQ(QApplication::focusWidget(), over);
    pages.removeWidget(page_);
    page_->setParent(nullptr);
}

TEST_F(LibraryPageTest, TheMessageBarLeavesTheFooterVisible) {
    start();
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_));
    wait(store_->save(std::nullopt, QStringLiteral("复制我")));
    test::run(page_->refresh());
    test::run(page_->copy(page_->clips().first()));
    auto* bar = page_->findChild<QLabel*>(QStringLiteral("messageBar"));
    auto* footer = page_->findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->text(), QStringLiteral("已复制，可切换到目标应用粘贴"));
    const QRect footerArea(footer->mapTo(page_, QPoint(0, 0)), footer->size());
    EXPECT_FALSE(bar->geometry().intersects(footerArea))
        << "bar bottom " << bar->geometry().bottom() << ", footer top " << footerArea.top();
}

// Where the desktop hands copies over only with the focus, the first show says so, once; where
// copies arrive anyway, nothing is said.
TEST_F(LibraryPageTest, TheFirstShowSaysOnceWhenCopiesArriveOnlyWithTheFocus) {
    const QString notice =
        QStringLiteral("在此桌面上，只有 Quilp 的窗口处于焦点时才会记录复制的内容。");
    for (const bool focusOnly : {true, false}) {
        TearDown();
        clipboard_.focusOnly = focusOnly;
        start();
        QSignalSpy messages(page_, &LibraryPage::messageShown);
        for (int show = 0; show < 2; ++show) {
            page_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page_));
            page_->hide();
        }
        const QList<QVariant> expected = focusOnly ? QList<QVariant>{notice} : QList<QVariant>{};
        QList<QVariant> shown;
        for (const QList<QVariant>& message : messages) {
            shown << message.first();
        }
        EXPECT_EQ(shown, expected) << focusOnly;
    }
}

TEST_F(LibraryPageTest, CardsAnswerThePointer) {
    start();
    page_->show();
    wait(store_->save(std::nullopt, QStringLiteral("第一条")));
    const QString favourite = wait(store_->save(std::nullopt, QStringLiteral("第二条")));
    test::run(page_->refresh());
    ClipGrid& cards = grid();
    QWidget* viewport = cards.viewport();
    ASSERT_EQ(cards.model().rowCount(), 2);

    struct Tip {
        CardPart part;
        const char* text;
    };
    for (const Tip& tip : {Tip{CardPart::Favorite, "收藏"}, Tip{CardPart::Remove, "删除记录"},
                           Tip{CardPart::Card, ""}}) {
        EXPECT_EQ(cards.toolTipAt(cards.partRect(0, tip.part).center()),
                  QString::fromUtf8(tip.text));
    }

    // The star marks the record; its tooltip then offers to take the mark off.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cards.partRect(0, CardPart::Favorite).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().first().favorite; }));
    EXPECT_EQ(page_->clips().first().id, favourite);
    EXPECT_EQ(cards.toolTipAt(cards.partRect(0, CardPart::Favorite).center()),
              QStringLiteral("取消收藏"));

    // A press anywhere else on the card copies it; a press that leaves the card does nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cards.cellRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == QStringLiteral("第一条"); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("别的"));
    QTest::mousePress(viewport, Qt::LeftButton, {}, cards.cellRect(0).center());
    QTest::mouseMove(viewport, QPoint(cards.cellRect(0).right() + 7, 2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(cards.cellRect(0).right() + 7, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->capture().isCapturing(); }));
    EXPECT_EQ(clipboardText(), QStringLiteral("别的"));

    const qsizetype before = page_->clips().size();
    const QString removed = page_->clips().last().id;
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      cards.partRect(static_cast<int>(before - 1), CardPart::Remove).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == before - 1; }));
    for (const Clip& clip : page_->clips()) {
        EXPECT_NE(clip.id, removed);
    }
}

TEST_F(LibraryPageTest, CardsAnswerTheKeyboard) {
    start();
    page_->show();
    for (const char* text : {"一", "二", "三", "四"}) {
        wait(store_->save(std::nullopt, QString::fromUtf8(text)));
    }
    test::run(page_->refresh());
    ClipGrid& cards = grid();
    ASSERT_EQ(cards.columnCount(), 3);  // 1100 wide, less the page's margins
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_));

    auto* search = page_->findChild<QLineEdit*>(QStringLiteral("search"));
    search->setFocus();
    // Tab from the search field passes "收集" and the chips, then reaches the cards.
    for (int i = 0; i < 8 && !cards.hasFocus(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_TRUE(cards.hasFocus());
    EXPECT_EQ(cards.currentRow(), 0);
    EXPECT_EQ(cards.focusPart(), CardPart::Card);

    struct Step {
        Qt::Key key;
        int row;
    };
    for (const Step& step : {Step{Qt::Key_Right, 1}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Left, 0},
                             Step{Qt::Key_Down, 3}, Step{Qt::Key_Right, 3}, Step{Qt::Key_Up, 0},
                             Step{Qt::Key_End, 3}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(&cards, step.key);
        EXPECT_EQ(cards.currentRow(), step.row) << "after key " << step.key;
    }
    QTest::keyClick(&cards, Qt::Key_Right);
    QTest::keyClick(&cards, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == QStringLiteral("三"); }));
    const QString copied = cards.model().clipAt(cards.currentRow()).id;

    // Tab walks the current card's buttons, left to right, before it leaves the cards.
    if (!cards.partRect(cards.currentRow(), CardPart::Translate).isEmpty()) {
        QTest::keyClick(&cards, Qt::Key_Tab);
        EXPECT_EQ(cards.focusPart(), CardPart::Translate);
    }
    QTest::keyClick(&cards, Qt::Key_Tab);
    EXPECT_EQ(cards.focusPart(), CardPart::Favorite);
    QTest::keyClick(&cards, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const int at = cards.model().rowOf(copied);
        return at >= 0 && cards.model().clipAt(at).favorite;
    }));
    EXPECT_EQ(cards.model().clipAt(cards.currentRow()).id, copied);
    QTest::keyClick(&cards, Qt::Key_Tab);
    EXPECT_EQ(cards.focusPart(), CardPart::Remove);
    QTest::keyClick(&cards, Qt::Key_Tab);
    EXPECT_FALSE(cards.hasFocus());

    cards.setFocus();
    ASSERT_TRUE(cards.hasFocus());
    cards.setCurrentRow(0);
    const QString first = page_->clips().first().id;
    QTest::keyClick(&cards, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 3; }));
    EXPECT_NE(page_->clips().first().id, first);
}

TEST_F(LibraryPageTest, ModulesAddTheirButtonsToTheCards) {
    start();
    page_->show();
    wait(store_->save(std::nullopt, QStringLiteral("译文")));
    wait(store_->save(samplePng(), std::nullopt));
    test::run(page_->refresh());
    ClipGrid& cards = grid();
    auto* view = page_->findChild<LibraryView*>();
    // Switching the modules off and on reaches the cards through the page.
    test::run(main_->extensions().setState(QStringLiteral("translation"), false, true));
    test::run(main_->extensions().setState(QStringLiteral("screenshot"), false, true));
    EXPECT_TRUE(cards.partRect(0, CardPart::Translate).isEmpty());
    EXPECT_TRUE(cards.partRect(0, CardPart::Pin).isEmpty());

    test::run(main_->extensions().setState(QStringLiteral("translation"), true, true));
    test::run(main_->extensions().setState(QStringLiteral("screenshot"), true, true));
    QSignalSpy translate(view, &LibraryView::translateRequested);
    QSignalSpy pin(view, &LibraryView::pinRequested);
    // Row 0 is the image, row 1 the text: only images get "钉住图片".
    EXPECT_EQ(cards.toolTipAt(cards.partRect(0, CardPart::Pin).center()),
              QStringLiteral("钉住图片"));
    EXPECT_TRUE(cards.partRect(1, CardPart::Pin).isEmpty());
    EXPECT_EQ(cards.toolTipAt(cards.partRect(1, CardPart::Translate).center()),
              QStringLiteral("翻译"));
    QTest::mouseClick(cards.viewport(), Qt::LeftButton, {},
                      cards.partRect(0, CardPart::Pin).center());
    QTest::mouseClick(cards.viewport(), Qt::LeftButton, {},
                      cards.partRect(1, CardPart::Translate).center());
    ASSERT_EQ(pin.size(), 1);
    ASSERT_EQ(translate.size(), 1);
    EXPECT_EQ(pin.first().first().value<Clip>().kind, ClipKind::image);
    EXPECT_EQ(translate.first().first().value<Clip>().text, QStringLiteral("译文"));
}

TEST_F(LibraryPageTest, ImageCardsShowTheirPreview) {
    start();
    page_->show();
    const QString id = wait(store_->save(samplePng(), std::nullopt));
    test::run(page_->refresh());
    ClipGrid& cards = grid();
    // Painting asks for the preview; it arrives later and the card is painted again.
    cards.viewport()->grab();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        cards.viewport()->grab();
        return cards.previewOf(id) == CardContent::Preview::Shown;
    }));
}

TEST(ClipGridGeometry, ColumnsAtMost360WideAnd14Apart) {
    struct Case {
        int width;
        int columns;
        int cardWidth;
    };
    const Case cases[] = {{300, 1, 300}, {360, 1, 360},  {361, 2, 173}, {734, 2, 360},
                          {735, 3, 235}, {1108, 3, 360}, {1500, 5, 288}};
    ClipListModel model;
    QList<Clip> clips;
    for (int i = 0; i < 9; ++i) {
        clips << Clip{QString::number(i), ClipKind::text, QStringLiteral("x"), {}, false, i, 0};
    }
    model.setClips(clips);
    ThumbnailCache thumbnails(nullptr);
    ClipGrid grid(model, thumbnails);
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        grid.resize(c.width, 600);
        ASSERT_EQ(grid.viewport()->width(), c.width);
        EXPECT_EQ(grid.columnCount(), c.columns);
        const QRect first = grid.cellRect(0);
        EXPECT_EQ(first.width(), c.cardWidth);
        EXPECT_EQ(first.height(), 246);
        if (c.columns > 1) {
            EXPECT_EQ(grid.cellRect(1).left() - first.right() - 1, 14);
        }
        EXPECT_EQ(grid.cellRect(c.columns).top() - first.bottom() - 1, 14);
        EXPECT_LE(grid.cellRect(c.columns - 1).right(), c.width - 1);
    }
}

// Modules that finish loading while the keyboard is on a card's button: the button stays
// focused when the change keeps it, and only a removed one hands the focus to the card.
TEST(ClipGridKeyboard, AModuleChangeKeepsTheFocusedButtonWhileItExists) {
    ClipListModel model;
    model.setClips(
        {Clip{QStringLiteral("a"), ClipKind::text, QStringLiteral("x"), {}, false, 1, 0}});
    ThumbnailCache thumbnails(nullptr);
    ClipGrid grid(model, thumbnails);
    grid.resize(800, 600);
    grid.setModules({true, false});
    grid.show();
    grid.setFocus();
    grid.setCurrentRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.hasFocus(); }));
    QTest::keyClick(&grid, Qt::Key_Tab);
    ASSERT_EQ(grid.focusPart(), CardPart::Translate);
    grid.setModules({true, true});  // the screenshot module adds nothing to a text card
    EXPECT_EQ(grid.focusPart(), CardPart::Translate);
    grid.setModules({false, true});
    EXPECT_EQ(grid.focusPart(), CardPart::Card);
}

TEST(ClipListModel, AppliesANewListAsTheFewestRowChanges) {
    // A letter is a record; "b*" is record b with changed metadata.
    const auto clips = [](const QStringList& names) {
        QList<Clip> list;
        for (const QString& name : names) {
            list << Clip{name.left(1), ClipKind::text, name, {}, name.endsWith(u'*'), 1, 0};
        }
        return list;
    };
    QStringList many;
    QStringList others;
    for (int i = 0; i < 40; ++i) {
        many << QStringLiteral("m%1").arg(i);
        others << QStringLiteral("o%1").arg(i);
    }
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        int inserted, removed, moved, changed, resets;
    };
    const Case cases[] = {
        {"unchanged", {"a", "b", "c"}, {"a", "b", "c"}, 0, 0, 0, 0, 0},
        {"a capture at the top", {"a", "b", "c"}, {"n", "a", "b", "c"}, 1, 0, 0, 0, 0},
        {"a copy moves a record up", {"a", "b", "c"}, {"c", "a", "b"}, 0, 0, 1, 0, 0},
        {"a delete", {"a", "b", "c"}, {"a", "c"}, 0, 1, 0, 0, 0},
        {"a favourite", {"a", "b", "c"}, {"a", "b*", "c"}, 0, 0, 0, 1, 0},
        {"the oldest falls off the cap", {"a", "b", "c", "d"}, {"n", "a", "b", "c"}, 1, 1, 0, 0, 0},
        {"moved and changed", {"a", "b", "c"}, {"c*", "a", "b"}, 0, 0, 1, 1, 0},
        {"from empty", {}, {"a", "b"}, 2, 0, 0, 0, 0},
        {"a new search", many, others, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipListModel model;
        model.setClips(clips(c.before));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setClips(clips(c.after));
        EXPECT_EQ(inserted.size(), c.inserted);
        EXPECT_EQ(removed.size(), c.removed);
        EXPECT_EQ(moved.size(), c.moved);
        EXPECT_EQ(changed.size(), c.changed);
        EXPECT_EQ(resets.size(), c.resets);
        EXPECT_TRUE(sameClipMetadata(model.clips(), clips(c.after)));
    }
}

}  // namespace
}  // namespace quilp
