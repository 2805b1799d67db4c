#pragma once

#include "library/clip_card.h"
#include "store/clip.h"

#include <QList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quilp {

class ClipGrid;
class ClipListModel;
class ThumbnailCache;

// The library screen: title bar actions, heading, search and "收集", filter chips, status lines,
// the card grid or its placeholder, and the footer. It only shows state and reports input; the
// page decides.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(ThumbnailCache& thumbnails, QWidget* parent = nullptr);

    // Shows the records that pass the filter; the grid repaints only what changed.
    void setClips(const QList<Clip>& clips, const QString& filter, const QString& query);
    // The placeholder's wording follows the search text.
    void setQuery(const QString& query);
    void setPaused(bool paused);
    void setReady(bool ready);
    // Shows the actions of the optional modules that are enabled.
    void setModules(bool notepad, bool screenshot, bool translation);
    void setPageStatus(const std::optional<QString>& text);
    void setControllerStatus(const std::optional<QString>& text);
    void resetSearch();
    void focusSearch();
    int shownCount() const;
    // The height at the bottom that the footer needs; the message bar floats above it.
    int footerHeight() const;
    ClipGrid& grid() const { return *grid_; }

Q_SIGNALS:
    void queryChanged(const QString& query);
    void filterSelected(const QString& filter);
    void collectRequested();
    void pauseRequested();
    void quickRequested();
    void hideRequested();
    void copyRequested(const quilp::Clip& clip);
    void favoriteRequested(const quilp::Clip& clip);
    void removeRequested(const quilp::Clip& clip);
    void translateRequested(const quilp::Clip& clip);
    void pinRequested(const quilp::Clip& clip);
    void notepadRequested();
    void accountRequested();
    void settingsRequested();

private:
    QWidget* buildTitleBar();
    void updateFooter();

    ClipListModel* model_;
    QLineEdit* search_;
    QButtonGroup* chips_;
    QLabel* pageStatus_;
    QLabel* controllerStatus_;
    QStackedWidget* body_;
    ClipGrid* grid_;
    QLabel* placeholderTitle_;
    QLabel* footer_;
    QPushButton* pause_;
    QToolButton* quick_;
    QToolButton* notepad_;
    QToolButton* settings_;
    bool paused_ = true;
    bool resettingSearch_ = false;
};

}  // namespace quilp
