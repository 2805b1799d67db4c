#pragma once

#include "library/quick_tile.h"
#include "store/clip.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QWheelEvent;

namespace quilp {

class ThumbnailCache;

// What the library page lends the quick bar. pick copies the clip and hides the window;
// translate and pin stay empty while their optional module is off.
struct QuickBarActions {
    std::function<QCoro::Task<>(Clip)> pick;
    std::function<void()> showNormal;
    std::function<void()> hide;
    std::function<void(const Clip&)> translate;
    std::function<void(const Clip&)> pin;
};

// The bottom strip shown in quick mode: recent records as tiles that the keyboard walks
// (Left/Right), copies (Enter) and leaves (Escape), with its own search and favourites filter.
class QuickBar : public QWidget {
    Q_OBJECT
public:
    QuickBar(ThumbnailCache& thumbnails, QuickBarActions actions, QWidget* parent = nullptr);

    // The library page's current list. A list with the same metadata as the last one changes
    // nothing, so selection and scroll position survive a refresh.
    void setClips(const QList<Clip>& clips);
    void setActions(QuickBarActions actions);

    const QList<Clip>& visibleClips() const { return visible_; }
    int selectedIndex() const;
    bool isBusy() const { return busy_; }
    bool favoritesOnly() const { return favoritesOnly_; }
    QString query() const { return query_; }
    int scrollPosition() const;
    // The strip is animating towards the selected tile.
    bool isScrolling() const;

    // Selects the first tile and brings the strip back to its start.
    void resetScroll();
    // Moves the selection by step (−1 or +1) and scrolls it into view.
    void move(int step);
    // Runs the pick action with the visible clip at index; one pick at a time.
    void pick(int index);

Q_SIGNALS:
    // The pick action failed; its description.
    void pickFailed(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateVisible();
    void toggleFavorites();
    void layoutStrip();
    bool wheel(QWheelEvent* event);

    static QCoro::Task<> runPick(QPointer<QuickBar> self, std::function<QCoro::Task<>(Clip)> action,
                                 Clip clip);

    QuickBarActions actions_;
    QList<Clip> clips_;
    QList<Clip> visible_;
    QString query_;
    bool favoritesOnly_ = false;
    bool busy_ = false;
    int selected_ = 0;

    QLineEdit* search_;
    QToolButton* favorites_;
    QStackedWidget* pages_;
    QScrollArea* strip_;
    QuickStrip* tiles_;
    QLabel* empty_;
    QLabel* footer_;
    QPropertyAnimation* scrollAnimation_;
};

}  // namespace quilp
