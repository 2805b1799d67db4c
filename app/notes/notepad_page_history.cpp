#include "notes/notepad_page_history.h"

#include "common/clock.h"
#include "ui/glass_theme.h"

#include <QCoroSignal>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kContentLines = 3;
constexpr int kPadding = 12;
// Item data role of the heading; the text under it travels in Qt::DisplayRole.
constexpr int kHeadingRole = Qt::UserRole + 1;

QFont headingFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

// The text laid out in at most maxLines lines of the width; the last one ends in an ellipsis
// when text is left over.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    const QFontMetrics metrics(font);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    // Each paragraph is wrapped on its own, as QTextLayout does not break lines at '\n'. Both
    // loops stop at maxLines, so paragraphs beyond the visible ones are never laid out.
    for (int p = 0; p < paragraphs.size() && lines.size() < maxLines; ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        int start = 0;
        bool empty = true;
        while (lines.size() < maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            empty = false;
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength());
            // Marks how far the paragraph has been used; leftOver below compares it with the full
            // length.
            start = line.textStart() + line.textLength();
        }
        layout.endLayout();
        // A paragraph that gave no line still takes one blank row, so that the spacing of the note
        // survives.
        if (empty) {
            lines << QString();
        }
        // Text is left over when this paragraph was cut or another one follows. With maxLines 3,
        // "a\nb\nc\nd" fills the third line with "c" at p = 2; p + 1 = 3 is below 4, so the line
        // becomes "c…".
        const bool leftOver = start < paragraph.size() || p + 1 < paragraphs.size();
        if (lines.size() == maxLines && leftOver) {
            // The mark is appended before measuring: a short line keeps it as it is, and a line
            // that is now too wide is cut to the width by elidedText(). The check after it covers
            // a result that ends in something else.
            lines.last() =
                metrics.elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, width);
            if (!lines.last().endsWith(QStringLiteral("…"))) {
                lines.last() += QStringLiteral("…");
            }
        }
    }
    return lines;
}

class RevisionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Room for three content lines is reserved even when a revision has fewer, so cards in the
    // same font are equally high. With a heading of 16 px and a line spacing of 18 px this is 24 +
    // 16 + 4 + 54 = 98. paint() steps down by the same amounts, so a change here has to be made
    // there too.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics heading(headingFont(option.font));
        const QFontMetrics body(option.font);
        return {option.rect.width(),
                2 * kPadding + heading.height() + 4 + kContentLines * body.lineSpacing()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The painter is shared by the rows of the view; save() and restore() keep this row's pen,
        // brush and fonts from leaking into the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(option.rect).adjusted(2, 3, -2, -3);
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver) ||
                             option.state.testFlag(QStyle::State_Selected);
        painter->setPen(QPen(glass::white(60), 1.2));
        painter->setBrush(hovered ? glass::withOpacity(QColor(0xDC, 0xD9, 0xFF), 60)
                                  : glass::white(72));
        painter->drawRoundedRect(box, 14, 14);

        const int left = option.rect.left() + kPadding + 4;
        // The text keeps 16 px free on both sides, so a row of 500 px wraps its content at 468.
        const int width = option.rect.width() - 2 * (kPadding + 4);
        int y = option.rect.top() + kPadding;
        const QFont heading = headingFont(option.font);
        painter->setFont(heading);
        painter->setPen(glass::kText);
        const QFontMetrics headingMetrics(heading);
        painter->drawText(
            QRect(left, y, width, headingMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            headingMetrics.elidedText(index.data(kHeadingRole).toString(), Qt::ElideRight, width));
        y += headingMetrics.height() + 4;
        painter->setFont(option.font);
        painter->setPen(glass::kMutedText);
        const QFontMetrics metrics(option.font);
        for (const QString& line : elidedLines(index.data(Qt::DisplayRole).toString(), option.font,
                                               width, kContentLines)) {
            painter->drawText(QRect(left, y, width, metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
        painter->restore();
    }
};

}  // namespace

QString NoteHistoryDialog::heading(const NoteRevision& revision) {
    return QStringLiteral("版本 %1 · %2")
        .arg(revision.revision)
        .arg(formatLocalTime(revision.savedAt));
}

QString NoteHistoryDialog::content(const NoteRevision& revision) {
    const QString title = revision.title.isEmpty() ? QStringLiteral("无标题") : revision.title;
    return title + QLatin1Char('\n') + revision.body;
}

NoteHistoryDialog::NoteHistoryDialog(QList<NoteRevision> revisions, QWidget* parent)
    : QDialog(parent), revisions_(std::move(revisions)) {
    setObjectName(QStringLiteral("noteHistoryDialog"));
    setWindowTitle(QStringLiteral("历史版本"));
    setFixedSize(560, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("历史版本"), this);
    title->setProperty("glassRole", QStringLiteral("title"));
    layout->addWidget(title);

    // The member is tested, not the parameter, which has been moved from. With no revisions
    // entries_ stays null, and so does what entries() returns.
    if (revisions_.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("还没有历史版本"), this);
        empty->setObjectName(QStringLiteral("noteHistoryEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(glass::kMutedText.name()));
        layout->addWidget(empty, 1);
    } else {
        entries_ = new QListWidget(this);
        entries_->setObjectName(QStringLiteral("noteHistoryEntries"));
        // A view does not own its delegate; the parent given here is what deletes it.
        entries_->setItemDelegate(new RevisionDelegate(entries_));
        entries_->setMouseTracking(true);
        entries_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Rows are several lines high, so scrolling by whole items would jump a full revision at a
        // time.
        entries_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (const NoteRevision& revision : revisions_) {
            auto* item = new QListWidgetItem(content(revision));
            item->setData(kHeadingRole, heading(revision));
            entries_->addItem(item);
        }
        const auto choose = [this](QListWidgetItem* item) {
            const int row = entries_->row(item);
            // Relies on entries being added in the order of revisions_ and never sorted; chosen_
            // is set before accept(), because finished wakes the waiting choose().
            if (row >= 0 && row < revisions_.size()) {
                chosen_ = revisions_[row];
                accept();
            }
        };
        connect(entries_, &QListWidget::itemClicked, this, choose);
        connect(entries_, &QListWidget::itemActivated, this, choose);
        layout->addWidget(entries_, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("noteHistoryClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QCoro::Task<std::optional<NoteRevision>> NoteHistoryDialog::choose(QWidget* parent,
                                                                   QList<NoteRevision> revisions) {
    // The parent may delete the dialog while the coroutine waits; QPointer turns null then, where
    // a plain pointer would dangle.
    QPointer<NoteHistoryDialog> dialog = new NoteHistoryDialog(std::move(revisions), parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The signal arrives queued: the dialog must outlive it, so it goes only afterwards.
    if (!dialog) {
        co_return std::nullopt;
    }
    // Copied out before the dialog is given up, so the result does not depend on its lifetime. A
    // rejected dialog yields nullopt here.
    const std::optional<NoteRevision> chosen = dialog->chosen();
    dialog->deleteLater();
    co_return chosen;
}

}  // namespace quilp
