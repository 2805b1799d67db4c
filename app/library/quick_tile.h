#pragma once

#include "store/clip.h"

#include <QFrame>
#include <QList>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quilp {

class ClipPreviewImage;
class ClipTextView;
class ThumbnailCache;

// The optional per-tile actions of the quick bar; an empty one hides its button.
struct QuickTileActions {
    std::function<void(const Clip&)> translate;
    std::function<void(const Clip&)> pin;
};

// One record in the quick bar's strip: a coloured header band with the kind, the content and
// the time. A click anywhere but on its buttons activates it.
class QuickTile : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kSpacing = 14;
    static constexpr int kExtent = kWidth + kSpacing;

    QuickTile(ThumbnailCache& thumbnails, const QuickTileActions& actions, QWidget* parent);

    void setClip(const Clip& clip, int index);
    const Clip& clip() const { return clip_; }
    int index() const { return index_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    static QColor kindColour(const QString& kind);

Q_SIGNALS:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildContent();

    ThumbnailCache& thumbnails_;
    QuickTileActions actions_;
    Clip clip_;
    int index_ = -1;
    bool selected_ = false;
    bool pressed_ = false;
    QLabel* kindIcon_;
    QLabel* kindLabel_;
    QLabel* star_;
    QToolButton* translate_;
    QToolButton* pin_;
    QVBoxLayout* body_;
    QWidget* content_ = nullptr;
    ClipPreviewImage* preview_ = nullptr;
    ClipTextView* text_ = nullptr;
    QLabel* time_;
};

// The horizontal strip of tiles. Only the tiles near the visible part exist, so a list of 500
// records costs a handful of widgets.
class QuickStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 16;

    QuickStrip(ThumbnailCache& thumbnails, QWidget* parent);

    void setActions(const QuickTileActions& actions);
    void setClips(const QList<Clip>& clips);
    void setSelected(int index);
    // Creates and places the tiles that the viewport [left, left + width) shows, and drops
    // the others; while the strip is hidden, only once it shows.
    void layoutTiles(int left, int width, int height);
    QuickTile* tileAt(int index) const;

Q_SIGNALS:
    void activated(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    ThumbnailCache& thumbnails_;
    QuickTileActions actions_;
    QList<Clip> clips_;
    QList<QuickTile*> tiles_;  // one slot per clip; null where no tile exists
    int selected_ = 0;
    int viewLeft_ = 0;
    int viewWidth_ = 0;
};

}  // namespace quilp
