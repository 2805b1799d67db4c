/*
 * Holds the listed records and turns each new list into model signals that views can follow.
 * setClips counts the differences by id and either resets the model or edits it in place:
 * removeMissing drops what is gone, then one pass from the top changes, moves or inserts rows
 * until they match the new list.
 */
#include "library/clip_list_model.h"

#include "library/clip_preview.h"

#include <QSet>

namespace quilp {

int ClipListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(clips_.size());
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= clips_.size()) {
        return {};
    }
    const Clip& clip = clips_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString(clipKindLabel(clip.kind) + u' ' + previewText(clip.text));
        case Qt::UserRole:
            return clip.id;
        default:
            return {};
    }
}

int ClipListModel::rowOf(const QString& id) const {
    for (qsizetype row = 0; row < clips_.size(); ++row) {
        if (clips_.at(row).id == id) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

// After pass i, rows 0 to i match fresh. This relies on distinct ids within a list, since nothing
// trims rows left behind the last pass.
void ClipListModel::setClips(const QList<Clip>& fresh) {
    QSet<QString> wanted;
    wanted.reserve(fresh.size());
    for (const Clip& clip : fresh) {
        wanted.insert(clip.id);
    }
    qsizetype kept = 0;
    for (const Clip& clip : std::as_const(clips_)) {
        kept += wanted.contains(clip.id) ? 1 : 0;
    }
    // Removals plus insertions; moves do not count. With 100 rows shown, 95 new and 90 in both,
    // that is 10 + 5 = 15.
    const qsizetype changes = (clips_.size() - kept) + (fresh.size() - kept);
    if (changes > kResetThreshold) {
        // A filter switch or a new search: one reset is cheaper than hundreds of row signals.
        beginResetModel();
        clips_ = fresh;
        endResetModel();
        return;
    }
    removeMissing(wanted);
    for (qsizetype i = 0; i < fresh.size(); ++i) {
        const Clip& clip = fresh.at(i);
        const int row = static_cast<int>(i);
        if (i < clips_.size() && clips_.at(i).id == clip.id) {
            if (!sameClipMetadata(clips_.at(i), clip)) {
                clips_[i] = clip;
                Q_EMIT dataChanged(index(row), index(row));
            }
            continue;
        }
        qsizetype from = -1;
        // Rows before i are settled, so only later ones can hold the record.
        for (qsizetype j = i + 1; j < clips_.size(); ++j) {
            if (clips_.at(j).id == clip.id) {
                from = j;
                break;
            }
        }
        if (from < 0) {
            beginInsertRows(QModelIndex(), row, row);
            clips_.insert(i, clip);
            endInsertRows();
            continue;
        }
        // The source lies below the target, so the target row needs no adjustment. From a, b, c to
        // c, a, b takes one move, 2 to 0.
        beginMoveRows(QModelIndex(), static_cast<int>(from), static_cast<int>(from), QModelIndex(),
                      row);
        clips_.move(from, i);
        endMoveRows();
        if (!sameClipMetadata(clips_.at(i), clip)) {
            clips_[i] = clip;
            Q_EMIT dataChanged(index(row), index(row));
        }
    }
}

// Going upwards keeps the indexes still to be visited valid. If rows 1, 2 and 4 of six are
// unwanted, row 4 goes first, then 1 to 2 together.
void ClipListModel::removeMissing(const QSet<QString>& wanted) {
    // From the bottom, one signal per run of neighbouring rows.
    qsizetype row = clips_.size() - 1;
    while (row >= 0) {
        if (wanted.contains(clips_.at(row).id)) {
            --row;
            continue;
        }
        qsizetype first = row;
        while (first > 0 && !wanted.contains(clips_.at(first - 1).id)) {
            --first;
        }
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(row));
        clips_.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
}

}  // namespace quilp
