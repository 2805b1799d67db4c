#pragma once

#include "store/clip.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace quilp {

// The records the library shows, as a list model. A new list is applied as the smallest run of
// row removals, moves, insertions and changes, so a refresh that adds one record repaints one
// card instead of rebuilding the grid.
class ClipListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Beyond this many inserted or removed rows a new list resets the model instead.
    static constexpr int kResetThreshold = 64;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setClips(const QList<Clip>& clips);
    const QList<Clip>& clips() const { return clips_; }
    const Clip& clipAt(int row) const { return clips_.at(row); }
    int rowOf(const QString& id) const;

private:
    void removeMissing(const QSet<QString>& wanted);

    QList<Clip> clips_;
};

}  // namespace quilp
