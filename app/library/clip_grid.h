#pragma once

#include "library/clip_card.h"
#include "library/clip_preview.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QList>

namespace quilp {

class ClipListModel;

// The library's cards, painted: a grid of columns at most 360 wide, cards 246 high and 14
// apart, in which only the cards in view are drawn and nothing per record is built. The pointer
// hovers, presses and shows tooltips; the keyboard walks the cards with the arrows, Tab walks
// the current card's buttons, Enter or Space activates, Delete removes.
class ClipGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kGap = 14;
    static constexpr int kPadding = 4;  // above the first row and below the last
    // Image previews kept as pixmaps (each at most 512 × 384).
    static constexpr int kPictures = 48;

    ClipGrid(ClipListModel& model, ThumbnailCache& thumbnails, QWidget* parent = nullptr);

    void setModules(CardModules modules);
    const ClipListModel& model() const { return model_; }
    int columnCount() const { return columns_; }
    // The cell of a row in viewport coordinates (empty for a row that does not exist).
    QRect cellRect(int row) const;
    QRect partRect(int row, CardPart part) const;
    int rowAt(const QPoint& point) const;
    QString toolTipAt(const QPoint& point) const;
    int currentRow() const;
    CardPart focusPart() const { return focusPart_; }
    void setCurrentRow(int row);
    // The preview state of an image card as last painted.
    CardContent::Preview previewOf(const QString& id) const;

Q_SIGNALS:
    void copyRequested(const quilp::Clip& clip);
    void favoriteRequested(const quilp::Clip& clip);
    void removeRequested(const quilp::Clip& clip);
    void translateRequested(const quilp::Clip& clip);
    void pinRequested(const quilp::Clip& clip);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Picture {
        QString key;
        QPixmap pixmap;
        CardContent::Preview status = CardContent::Preview::Pending;
    };

    void relayout();
    void modelChanged();
    ClipCardLayout layoutOf(int row) const;
    CardContent contentOf(const Clip& clip, const ClipCardLayout& layout);
    void requestPicture(const Clip& clip, Picture& picture);
    void applyPicture(const QString& id, const QString& key, const ThumbnailCache::Preview& preview,
                      bool repaint);
    void setHover(const QPoint& point);
    void activate(int row, CardPart part);
    void moveCurrent(int row);
    void ensureVisible(int row);
    void updateRow(int row);

    ClipListModel& model_;
    ThumbnailCache& thumbnails_;
    CardModules modules_;
    int columns_ = 1;
    int cardWidth_ = ClipCardLayout::kMaxWidth;
    QString currentId_;
    CardPart focusPart_ = CardPart::Card;
    int hoverRow_ = -1;
    CardPart hoverPart_ = CardPart::None;
    int pressedRow_ = -1;
    CardPart pressedPart_ = CardPart::None;
    QHash<QString, Picture> pictures_;
    QList<QString> pictureOrder_;  // least recently painted first
    QCache<QString, QStringList> lines_;
};

}  // namespace quilp
