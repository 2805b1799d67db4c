#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <functional>

class QTextBlock;
class QTextCursor;

namespace quilp {

// The note body's plain-text editor, cheap with lines of any length. Qt lays a whole paragraph
// out again on every change, so one line of a million characters would cost a second per key.
// A long line is therefore held as several paragraphs of at most a few thousand characters,
// joined without a newline: each continuation carries a mark in its paragraph format (undone
// and redone with the text). text() gives the text back without those joins.
class NoteBodyEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // The longest piece a long line is held in.
    static constexpr int kPieceLength = 2048;

    explicit NoteBodyEdit(QWidget* parent = nullptr);

    // Replaces the text (not undoable) and reports no change.
    void setText(const QString& text);
    // The text as typed: the joins of long lines are no newlines.
    QString text() const;

    // The paragraph continues the line of the one before.
    static bool continuesLine(const QTextBlock& block);
    // Where the next piece of a line ends: at most kPieceLength characters, after a space when
    // one is near the end, never inside a character or before a combining mark.
    static qsizetype pieceEnd(QStringView line);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    enum class Join { First, NewLine, Continues };
    // The text's lines cut into pieces, each with how it joins the piece before.
    static void forEachPiece(QStringView text,
                             const std::function<void(QStringView piece, Join join)>& take);
    // Inserts plain text at the cursor, long lines in pieces.
    static void insertPieces(QTextCursor& cursor, QStringView text);
};

}  // namespace quilp
