#pragma once

#include "store/notepad.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

class QListWidget;

namespace quilp {

// The revision history of one note, newest first; a tap on an entry closes it with that revision.
class NoteHistoryDialog : public QDialog {
    Q_OBJECT
public:
    NoteHistoryDialog(QList<NoteRevision> revisions, QWidget* parent = nullptr);

    const std::optional<NoteRevision>& chosen() const { return chosen_; }
    QListWidget* entries() const { return entries_; }

    // Shows the dialog without a nested event loop; the chosen revision or none.
    static QCoro::Task<std::optional<NoteRevision>> choose(QWidget* parent,
                                                           QList<NoteRevision> revisions);

    // The first line of an entry: "版本 {revision} · {local time}".
    static QString heading(const NoteRevision& revision);
    // The text under it: the title (or "无标题"), a line break, the body.
    static QString content(const NoteRevision& revision);

private:
    QList<NoteRevision> revisions_;
    QListWidget* entries_ = nullptr;
    std::optional<NoteRevision> chosen_;
};

}  // namespace quilp
