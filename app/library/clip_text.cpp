/*
 * Breaks a clip's text into a bounded number of lines and paints them. The wrapping is a free
 * function; the widget keeps just the text and the line limit and wraps again on every paint, so a
 * new width or font leaves no stale lines behind. Its size hints depend on the font and the limit,
 * not on the text.
 */
#include "clip_text.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace quilp {

ClipTextView::ClipTextView(int maximumLines, QWidget* parent)
    : QWidget(parent), maximumLines_(maximumLines) {
    setObjectName(QStringLiteral("clipText"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ClipTextView::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    updateGeometry();
    update();
}

// With two lines allowed, "a\nb\nc" gives "a" and "b…". A following paragraph counts as more text
// even when it is empty; a limit of 0 gives an empty list.
QStringList wrapClipText(const QString& text, const QFont& font, int width, int maximumLines) {
    QStringList lines;
    const QFontMetrics metrics(font);
    width = std::max(1, width);
    QString flat = text;
    flat.replace(u'\t', u' ').replace(u'\r', u' ');
    const QStringList paragraphs = flat.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size() && lines.size() < maximumLines; ++p) {
        QTextLayout layout(paragraphs.at(p), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // A line's end is known only once its width is set, and the next line starts there. An
        // empty paragraph still yields one line, which keeps blank lines.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() == maximumLines - 1) {
                // The last line takes the rest, cut with an ellipsis when it does not fit or
                // more text follows.
                QString rest = paragraphs.at(p).mid(line.textStart());
                const bool more = p + 1 < paragraphs.size();
                if (more) {
                    // Added before measuring, so the ellipsis has to fit the width too.
                    rest += QStringLiteral("…");
                }
                const QString elided = metrics.elidedText(rest, Qt::ElideRight, width);
                lines << (more && elided == rest ? rest : elided);
                break;
            }
            lines << paragraphs.at(p).mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return lines;
}

QStringList ClipTextView::shownLines() const {
    return wrapClipText(text_, font(), contentsRect().width(), maximumLines_);
}

QSize ClipTextView::sizeHint() const {
    return {200, QFontMetrics(font()).lineSpacing() * maximumLines_};
}

QSize ClipTextView::minimumSizeHint() const {
    return {40, QFontMetrics(font()).lineSpacing()};
}

void ClipTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    // The baseline of the first line, which is drawn whatever the height. With ascent 14, descent
    // 4, spacing 18 and height 40, lines end at 18, 36 and 54, so two are drawn.
    int y = area.top() + metrics.ascent();
    const QStringList lines = shownLines();
    for (const QString& line : lines) {
        // Lines that do not fit the height are not drawn half.
        if (y + metrics.descent() > area.bottom() + 1 && y != area.top() + metrics.ascent()) {
            break;
        }
        painter.drawText(area.left(), y, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace quilp
