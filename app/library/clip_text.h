#pragma once

#include <QWidget>

namespace quilp {

// The text wrapped to width in at most maximumLines lines; the last line ends with "…" when the
// text goes on. Line breaks of the text are kept; tabs and carriage returns become spaces.
QStringList wrapClipText(const QString& text, const QFont& font, int width, int maximumLines);

// Plain text wrapped over at most a given number of lines; the last line shown ends with "…"
// when the text goes on. Cards show five lines, quick bar tiles seven.
class ClipTextView : public QWidget {
    Q_OBJECT
public:
    explicit ClipTextView(int maximumLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines as drawn at the current width (for tests and the size hint).
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int maximumLines_;
};

}  // namespace quilp
