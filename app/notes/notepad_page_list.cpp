#include "notes/notepad_page_list.h"

#include "ui/note_icons.h"

#include "common/clock.h"
#include "ui/glass_switch.h"
#include "ui/glass_theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <utility>

namespace quilp {

namespace {

// Holds the ready-made subtitle of a row; Qt::UserRole itself holds the pinned flag and
// Qt::DisplayRole the title.
constexpr int kNoteRole = Qt::UserRole + 1;
constexpr int kRowHeight = 60;
constexpr int kDrawerWidth = 300;

// Two elided lines beside the note's icon.
class NoteEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A fixed height, independent of the font, which is also what makes setUniformItemSizes(true)
    // valid for this view.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString second = index.data(kNoteRole).toString();
        const bool pinned = index.data(Qt::UserRole).toBool();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(2, 2, -2, -2);
        // Selection wins over hover when a row has both; a row with neither gets no background.
        if (selected || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? glass::withOpacity(QColor(0xDC, 0xD9, 0xFF), 60)
                                       : glass::withOpacity(glass::kSeed, 8));
            painter->drawRoundedRect(row, 14, 14);
        }
        const QColor accent = pinned ? glass::kSeed : glass::kMutedText;
        const QRect iconBox(option.rect.left() + 12, option.rect.center().y() - 10, 20, 20);
        noteIcon(pinned ? NoteIcon::PinFilled : NoteIcon::Document, accent, 20)
            .paint(painter, iconBox);

        const int left = iconBox.right() + 12;
        // The text runs from 12 px after the icon to 12 px before the right edge, and both lines
        // are elided to this width.
        const int width = option.rect.right() - 12 - left;
        QFont titleFont = option.font;
        titleFont.setBold(true);
        const QFontMetrics titleMetrics(titleFont);
        painter->setFont(titleFont);
        painter->setPen(glass::kText);
        painter->drawText(QRect(left, option.rect.top() + 9, width, titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(title, Qt::ElideRight, width));
        QFont smallFont = option.font;
        // pixelSize() is -1 for a font set in points, so the lower bound also covers that case: 14
        // px gives 12, while -1 gives 10.
        smallFont.setPixelSize(qMax(10, option.font.pixelSize() - 2));
        const QFontMetrics smallMetrics(smallFont);
        painter->setFont(smallFont);
        painter->setPen(glass::kMutedText);
        painter->drawText(QRect(left, option.rect.bottom() - 9 - smallMetrics.height(), width,
                                smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(second, Qt::ElideRight, width));
        painter->restore();
    }
};

}  // namespace

NotepadList::NotepadList(QWidget* parent)
    : QWidget(parent)
    , search_(new QLineEdit(this))
    , view_(new QListWidget(this))
    , trash_(new GlassSwitch(QStringLiteral("回收站"), this)) {
    setObjectName(QStringLiteral("noteList"));
    search_->setObjectName(QStringLiteral("noteSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索标题、内容或标签"));
    search_->setClearButtonEnabled(true);
    view_->setObjectName(QStringLiteral("noteEntries"));
    view_->setItemDelegate(new NoteEntryDelegate(view_));
    view_->setMouseTracking(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setUniformItemSizes(true);
    trash_->setObjectName(QStringLiteral("noteTrashSwitch"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(search_);
    layout->addWidget(view_, 1);
    layout->addWidget(trash_);

    connect(search_, &QLineEdit::textChanged, this, &NotepadList::searchChanged);
    connect(trash_, &QCheckBox::toggled, this, &NotepadList::trashToggled);
    connect(view_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = view_->row(item);
        if (row >= 0 && row < notes_.size()) {
            Q_EMIT noteTapped(notes_[row]);
        }
    });
    connect(view_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int row = view_->row(item);
        if (row >= 0 && row < notes_.size()) {
            Q_EMIT noteTapped(notes_[row]);
        }
    });
}

QString NotepadList::subtitle(const Note& note) {
    QString body = note.body;
    // The pair goes first so that a Windows line break becomes one space: "a\r\nb" gives "a b",
    // where replacing the single characters first would give two spaces.
    body.replace(QLatin1String("\r\n"), QLatin1String(" "));
    body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    body.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return formatLocalTime(note.updatedAt) + QStringLiteral("  ") + body;
}

void NotepadList::setNotes(const QList<Note>& notes, const std::optional<QString>& current) {
    // Kept in the same order as the rows below, because the click handlers and setCurrent() use a
    // row number as an index into notes_.
    notes_ = notes;
    const QSignalBlocker blocker(view_);
    view_->clear();
    for (const Note& note : notes_) {
        auto* item = new QListWidgetItem(notes::displayTitle(note));
        item->setData(Qt::UserRole, note.pinned);
        item->setData(kNoteRole, subtitle(note));
        item->setToolTip(notes::displayTitle(note));
        view_->addItem(item);
    }
    // clear() dropped the selection with the old items, so it is set again by id. The blocker
    // inside setCurrent() restores the blocked state it found, so signals stay off until this
    // method ends.
    setCurrent(current);
}

// Starts from no selection; with no id, or an id that is not in the list, it stays that way. A
// draft without an id or a note filtered out by the search thus leaves no row marked.
void NotepadList::setCurrent(const std::optional<QString>& current) {
    const QSignalBlocker blocker(view_);
    view_->clearSelection();
    view_->setCurrentRow(-1);
    for (int row = 0; current && row < notes_.size(); ++row) {
        if (notes_[row].id == *current) {
            view_->setCurrentRow(row);
            break;
        }
    }
}

void NotepadList::setTrash(bool trash) {
    const QSignalBlocker blocker(trash_);
    trash_->setChecked(trash);
}

// The parent must not be null: its resize events are watched here and its size is used by place().
NotepadDrawer::NotepadDrawer(QWidget* parent) : QWidget(parent), sheet_(new QWidget(this)) {
    setObjectName(QStringLiteral("noteDrawer"));
    sheet_->setObjectName(QStringLiteral("noteDrawerSheet"));
    sheet_->setProperty("glassRole", QStringLiteral("sheet"));
    sheet_->setAttribute(Qt::WA_StyledBackground);
    // Nearly opaque: the editor under the drawer must not show through the list.
    sheet_->setStyleSheet(QStringLiteral(
        "#noteDrawerSheet { background: rgba(247, 248, 255, 245); border-right: 1px solid "
        "rgba(255, 255, 255, 153); }"));
    auto* layout = new QVBoxLayout(sheet_);
    layout->setContentsMargins(14, 16, 14, 16);
    parent->installEventFilter(this);
    hide();
}

// Expects an empty drawer. Adding the content to the layout makes sheet_ its parent, so the sheet
// would delete it if it were never taken out.
void NotepadDrawer::setContent(QWidget* content) {
    content_ = content;
    sheet_->layout()->addWidget(content);
    content->show();
}

// Gives null when nothing is held, also on a second call. Removing a widget from a layout does not
// change its parent, so the caller has to put the content into another parent or layout.
QWidget* NotepadDrawer::takeContent() {
    QWidget* content = std::exchange(content_, nullptr);
    if (content != nullptr) {
        sheet_->layout()->removeWidget(content);
    }
    return content;
}

void NotepadDrawer::open() {
    // Resizes of the parent are ignored while the drawer is hidden, so its geometry may be stale
    // and is set anew before showing.
    place();
    show();
    raise();
}

void NotepadDrawer::close() {
    hide();
}

void NotepadDrawer::place() {
    setGeometry(parentWidget()->rect());
    // At least 48 px of the dimmed page stay free to tap: a page of 400 px gets the full 300, one
    // of 320 gets 272.
    sheet_->setGeometry(0, 0, qMin(kDrawerWidth, width() - 48), height());
}

void NotepadDrawer::mousePressEvent(QMouseEvent* event) {
    // Presses that the sheet's widgets do not take travel up to the drawer, so the position
    // decides. Those on the sheet are swallowed without closing it.
    if (!sheet_->geometry().contains(event->position().toPoint())) {
        close();
    }
}

void NotepadDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x27, 0x30, 0x4B, 90));
}

bool NotepadDrawer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    // The event is only observed; returning true would keep the parent from handling its own
    // resize.
    return false;
}

}  // namespace quilp
