#include "notes/notepad_page_editor.h"

#include "notes/note_body_edit.h"
#include "ui/note_icons.h"

#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

NotepadEditor::NotepadEditor(QWidget* parent)
    : QWidget(parent)
    , title_(new QLineEdit(this))
    , pin_(noteButton(QStringLiteral("notePin"), {}, {}, this))
    , history_(noteButton(QStringLiteral("noteHistory"), noteIcon(NoteIcon::History, glass::kText),
                          QStringLiteral("历史版本"), this))
    , copy_(noteButton(QStringLiteral("noteCopy"), glassIcon(GlassIcon::Copy, glass::kText),
                       QStringLiteral("复制内容"), this))
    , trash_(noteButton(QStringLiteral("noteTrash"), glassIcon(GlassIcon::Delete, glass::kText),
                        QStringLiteral("移到回收站"), this))
    , count_(new QLabel(this))
    , body_(new NoteBodyEdit(this))
    , tags_(new QLineEdit(this))
    , error_(new QLabel(this))
    , status_(new QLabel(this)) {
    setObjectName(QStringLiteral("noteEditor"));
    title_->setObjectName(QStringLiteral("noteTitle"));
    title_->setPlaceholderText(QStringLiteral("标题（可留空）"));
    QFont large = title_->font();
    large.setPixelSize(20);
    large.setBold(true);
    title_->setFont(large);
    // The title reads as a heading: no box around it.
    title_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 6px 4px; }"));

    count_->setObjectName(QStringLiteral("noteCount"));
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(glass::kMutedText.name()));
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(2);
    for (QToolButton* button : {pin_, history_, copy_, trash_}) {
        actions->addWidget(button);
    }
    actions->addStretch(1);
    actions->addWidget(count_);

    auto* divider = new QFrame(this);
    divider->setProperty("glassRole", QStringLiteral("divider"));

    body_->setObjectName(QStringLiteral("noteBody"));
    body_->setPlaceholderText(QStringLiteral("随时记下想法…"));
    // Tab types a tab character into the note instead of moving the focus on.
    body_->setTabChangesFocus(false);
    body_->setFrameShape(QFrame::NoFrame);

    tags_->setObjectName(QStringLiteral("noteTags"));
    tags_->setPlaceholderText(QStringLiteral("标签，用逗号分隔"));
    tags_->addAction(noteIcon(NoteIcon::Tag, glass::kMutedText), QLineEdit::LeadingPosition);

    error_->setObjectName(QStringLiteral("noteError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(glass::kError.name()));
    error_->hide();
    status_->setObjectName(QStringLiteral("noteStatus"));
    status_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(glass::kMutedText.name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(title_);
    layout->addLayout(actions);
    layout->addWidget(divider);
    layout->addWidget(body_, 1);
    layout->addWidget(tags_);
    layout->addWidget(error_);
    layout->addWidget(status_);

    // QLineEdit::textEdited reports only edits by the user, while the body's textChanged also
    // fires when code sets the text; setTexts() therefore has to block signals.
    connect(title_, &QLineEdit::textEdited, this, &NotepadEditor::edited);
    connect(tags_, &QLineEdit::textEdited, this, &NotepadEditor::edited);
    connect(body_, &QPlainTextEdit::textChanged, this, &NotepadEditor::edited);
    connect(pin_, &QToolButton::clicked, this, &NotepadEditor::pinClicked);
    connect(history_, &QToolButton::clicked, this, &NotepadEditor::historyClicked);
    connect(copy_, &QToolButton::clicked, this, &NotepadEditor::copyClicked);
    connect(trash_, &QToolButton::clicked, this, &NotepadEditor::trashClicked);

    // The pin button was made with neither icon nor tooltip; these calls give it both and bring
    // the panel to the state of an empty note that is unpinned and has no id.
    setPinned(false);
    setHasId(false);
    setSaving(false);
    updateCounts();
}

QString NotepadEditor::title() const {
    return title_->text();
}

QString NotepadEditor::body() const {
    return body_->text();
}

QString NotepadEditor::tags() const {
    return tags_->text();
}

// Without the body's blocker, loading a note would come out as edited() and look like typing. No
// listener gets a chance to recount either, so updateCounts() is called here.
void NotepadEditor::setTexts(const QString& title, const QString& body, const QString& tags) {
    const QSignalBlocker titleBlocker(title_);
    const QSignalBlocker bodyBlocker(body_);
    const QSignalBlocker tagsBlocker(tags_);
    title_->setText(title);
    title_->setCursorPosition(0);  // a long title shows its beginning
    body_->setText(body);
    tags_->setText(tags);
    updateCounts();
}

// The tooltip names what a click will do, not the present state: a pinned note offers to unpin.
void NotepadEditor::setPinned(bool pinned) {
    setNoteButtonIcon(pin_, noteIcon(pinned ? NoteIcon::PinFilled : NoteIcon::PinOutline,
                                     pinned ? glass::kSeed : glass::kText));
    pin_->setToolTip(pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶笔记"));
}

void NotepadEditor::setHasId(bool hasId) {
    history_->setEnabled(hasId);
}

// Presence, not content, decides visibility: an empty string still shows the line, and nullopt
// hides it.
void NotepadEditor::setError(const std::optional<QString>& text) {
    error_->setText(text.value_or(QString()));
    error_->setVisible(text.has_value());
}

void NotepadEditor::setSaving(bool saving) {
    status_->setText(saving ? QStringLiteral("正在保存…")
                            : QStringLiteral("内容自动保存在本机；失焦时立即保存"));
}

QString NotepadEditor::countText(const QString& body) {
    // Counted in place: a copy as UCS-4 would cost 4 MB per key in a long note.
    qsizetype points = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A surrogate pair is two UTF-16 units but one code point, so its low half is skipped. For
        // "a" followed by U+1F600 the size is 3: i = 0 counts 1, i = 1 finds the pair, moves to 2
        // and counts 2, giving "2 字". The bound on i + 1 is tested before body[i + 1] is read, and
        // a lone surrogate counts as one.
        if (body[i].isHighSurrogate() && i + 1 < body.size() && body[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++points;
    }
    return QString::number(points) + QStringLiteral(" 字");
}

// An empty body shows "0 字" and disables copying, as there is nothing to copy.
void NotepadEditor::updateCounts() {
    const QString text = body();
    count_->setText(countText(text));
    copy_->setEnabled(!text.isEmpty());
}

void NotepadEditor::focusBody() {
    body_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quilp
