#include "library/library_view.h"

#include "library/clip_grid.h"
#include "library/clip_list_model.h"
#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

// The row count from which the footer adds its limit note: 499 rows show none, 500 do. It does not
// shorten the list, and the note's text spells the number out itself, so the two must be changed
// together.
constexpr int kListCap = 500;

// The id is sent with filterSelected and ends the chip's object name; the label is UTF-8 text for
// display.
struct Filter {
    const char* id;
    const char* label;
};
// Two ids are also written out elsewhere: resetSearch() looks for "chip_all" and setClips()
// compares with "image". Renaming one here alone would break that match.
constexpr Filter kFilters[] = {{"all", "全部记录"}, {"favorite", "我的收藏"}, {"image", "图片"}};

QToolButton* titleAction(GlassIcon icon, const QString& tip, const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glassIcon(icon, glass::kText, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The model is created in the initialiser list because the grid takes a reference to it further
// down.
LibraryView::LibraryView(ThumbnailCache& thumbnails, QWidget* parent)
    : QWidget(parent), model_(new ClipListModel(this)) {
    setObjectName(QStringLiteral("libraryView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());

    auto* content = new QWidget(this);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(28, 18, 28, 10);
    body->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("让灵感，随手可得。"), content);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold; color: #27304B;"));
    auto* subheading =
        new QLabel(QStringLiteral("复制过的文字、链接与图片，在这里再次相遇。"), content);
    subheading->setObjectName(QStringLiteral("subheading"));
    subheading->setStyleSheet(QStringLiteral("color: #6B728E; margin-bottom: 6px;"));
    body->addWidget(heading);
    body->addWidget(subheading);

    auto* searchRow = new QHBoxLayout;
    search_ = new QLineEdit(content);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("搜索你的剪贴板…"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // textChanged also fires when code clears the field, so the flag keeps resetSearch() from
        // being reported as a query typed by the user.
        if (!resettingSearch_) {
            Q_EMIT queryChanged(text);
        }
    });
    auto* collect = new QPushButton(QStringLiteral("收集"), content);
    collect->setObjectName(QStringLiteral("collect"));
    collect->setProperty("glassRole", QStringLiteral("primary"));
    collect->setCursor(Qt::PointingHandCursor);
    connect(collect, &QPushButton::clicked, this, &LibraryView::collectRequested);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(collect);
    body->addLayout(searchRow);

    auto* chipRow = new QHBoxLayout;
    chips_ = new QButtonGroup(this);
    // Checking one chip unchecks the previous one. A click on the chip that is already checked
    // still emits clicked, so filterSelected can repeat the current id.
    chips_->setExclusive(true);
    for (const Filter& filter : kFilters) {
        auto* chip = new QPushButton(QString::fromUtf8(filter.label), content);
        chip->setObjectName(QStringLiteral("chip_") + QString::fromLatin1(filter.id));
        chip->setCheckable(true);
        chip->setProperty("glassRole", QStringLiteral("chip"));
        chip->setCursor(Qt::PointingHandCursor);
        // Compares the characters; == on two C strings would compare their addresses.
        chip->setChecked(qstrcmp(filter.id, "all") == 0);
        chips_->addButton(chip);
        const QString id = QString::fromLatin1(filter.id);
        // Uses clicked rather than toggled, so setChecked() in resetSearch() changes the chips
        // without announcing a filter.
        connect(chip, &QPushButton::clicked, this, [this, id] { Q_EMIT filterSelected(id); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    body->addLayout(chipRow);

    pageStatus_ = new QLabel(content);
    pageStatus_->setObjectName(QStringLiteral("pageStatus"));
    pageStatus_->setStyleSheet(QStringLiteral("color: #C23B4E;"));
    pageStatus_->hide();
    controllerStatus_ = new QLabel(content);
    controllerStatus_->setObjectName(QStringLiteral("controllerStatus"));
    controllerStatus_->setStyleSheet(QStringLiteral("color: #8A5A00;"));
    controllerStatus_->hide();
    body->addWidget(pageStatus_);
    body->addWidget(controllerStatus_);

    // The order of the pages matters: the grid is added first as index 0 and the placeholder
    // second as index 1, and setClips() switches by these numbers.
    body_ = new QStackedWidget(content);
    grid_ = new ClipGrid(*model_, thumbnails, body_);
    connect(grid_, &ClipGrid::copyRequested, this, &LibraryView::copyRequested);
    connect(grid_, &ClipGrid::favoriteRequested, this, &LibraryView::favoriteRequested);
    connect(grid_, &ClipGrid::removeRequested, this, &LibraryView::removeRequested);
    connect(grid_, &ClipGrid::translateRequested, this, &LibraryView::translateRequested);
    connect(grid_, &ClipGrid::pinRequested, this, &LibraryView::pinRequested);
    body_->addWidget(grid_);

    auto* placeholder = new QWidget(body_);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    auto* placeholderLayout = new QVBoxLayout(placeholder);
    placeholderLayout->addStretch();
    auto* icon = new QLabel(placeholder);
    icon->setObjectName(QStringLiteral("placeholderIcon"));
    icon->setPixmap(glassIcon(GlassIcon::Copy, glass::kSeed, 48).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    placeholderTitle_ = new QLabel(placeholder);
    placeholderTitle_->setObjectName(QStringLiteral("placeholderTitle"));
    placeholderTitle_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    placeholderTitle_->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(QStringLiteral("内容只保存在本机，收藏后更容易找回。"), placeholder);
    hint->setObjectName(QStringLiteral("placeholderHint"));
    hint->setStyleSheet(QStringLiteral("color: #6B728E;"));
    hint->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(icon);
    placeholderLayout->addWidget(placeholderTitle_);
    placeholderLayout->addWidget(hint);
    placeholderLayout->addStretch();
    body_->addWidget(placeholder);
    body->addWidget(body_, 1);

    footer_ = new QLabel(content);
    footer_->setObjectName(QStringLiteral("footer"));
    footer_->setStyleSheet(QStringLiteral("color: #6B728E;"));
    body->addWidget(footer_);
    layout->addWidget(content, 1);

    // Comes last because both calls write to widgets created above. The view starts with the
    // placeholder and the paused state, and setPaused() also gives the pause button its first
    // text.
    setClips({}, QStringLiteral("all"), QString());
    setPaused(true);
}

QWidget* LibraryView::buildTitleBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setProperty("glassRole", QStringLiteral("titleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 10, 18, 10);
    auto* icon = new QLabel(bar);
    icon->setObjectName(QStringLiteral("titleIcon"));
    icon->setPixmap(glassIcon(GlassIcon::Logo, glass::kSeed, 26).pixmap(26, 26));
    auto* title = new QLabel(QStringLiteral("Quilp"), bar);
    title->setObjectName(QStringLiteral("title"));
    title->setProperty("glassRole", QStringLiteral("title"));
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch();

    notepad_ = titleAction(GlassIcon::Note, QStringLiteral("记事本"),
                           QStringLiteral("notepadAction"), bar);
    // Stays hidden until setModules() reports the notepad module as enabled.
    notepad_->hide();
    connect(notepad_, &QToolButton::clicked, this, &LibraryView::notepadRequested);
    row->addWidget(notepad_);

    auto* account = titleAction(GlassIcon::Person, QStringLiteral("个人中心"),
                                QStringLiteral("accountAction"), bar);
    connect(account, &QToolButton::clicked, this, &LibraryView::accountRequested);
    row->addWidget(account);

    quick_ = titleAction(GlassIcon::Window, QStringLiteral("底部快捷栏"),
                         QStringLiteral("quickAction"), bar);
    // Quick mode and settings wait for setReady(true); the account, pause and hide buttons work
    // from the start.
    quick_->setEnabled(false);
    connect(quick_, &QToolButton::clicked, this, &LibraryView::quickRequested);
    row->addWidget(quick_);

    pause_ = new QPushButton(bar);
    pause_->setObjectName(QStringLiteral("pauseAction"));
    pause_->setFlat(true);
    pause_->setCursor(Qt::PointingHandCursor);
    connect(pause_, &QPushButton::clicked, this, &LibraryView::pauseRequested);
    row->addWidget(pause_);

    settings_ = titleAction(GlassIcon::Settings, QStringLiteral("设置"),
                            QStringLiteral("settingsAction"), bar);
    settings_->setEnabled(false);
    connect(settings_, &QToolButton::clicked, this, &LibraryView::settingsRequested);
    row->addWidget(settings_);

    auto* hide = titleAction(GlassIcon::Hide, QStringLiteral("隐藏到托盘"),
                             QStringLiteral("hideAction"), bar);
    connect(hide, &QToolButton::clicked, this, &LibraryView::hideRequested);
    row->addWidget(hide);
    return bar;
}

// The button names the action a click asks for, not the current state: while paused it offers to
// resume. A click just emits pauseRequested, so the label changes when the owner calls this.
void LibraryView::setPaused(bool paused) {
    paused_ = paused;
    pause_->setText(paused ? QStringLiteral("▶ 恢复记录") : QStringLiteral("❚❚ 暂停记录"));
    pause_->setToolTip(paused ? QStringLiteral("恢复记录") : QStringLiteral("暂停记录"));
    updateFooter();
}

void LibraryView::setReady(bool ready) {
    quick_->setEnabled(ready);
    settings_->setEnabled(ready);
}

void LibraryView::setModules(bool notepad, bool screenshot, bool translation) {
    notepad_->setVisible(notepad);
    // CardModules takes translation before screenshot, the reverse of this method's parameters.
    // Both are bool, so a swap would compile unnoticed.
    grid_->setModules(CardModules{translation, screenshot});
}

void LibraryView::setPageStatus(const std::optional<QString>& text) {
    pageStatus_->setText(text.value_or(QString()));
    // Visibility follows whether a value is present, not its text: nullopt hides the line, while
    // an empty string leaves an empty line showing.
    pageStatus_->setVisible(text.has_value());
}

void LibraryView::setControllerStatus(const std::optional<QString>& text) {
    controllerStatus_->setText(text.value_or(QString()));
    controllerStatus_->setVisible(text.has_value());
}

// Returns the field and the chips to their initial state without emitting queryChanged or
// filterSelected, so the caller has to reset its own query and filter.
void LibraryView::resetSearch() {
    // Not by blocking the field's signals: the clear button follows them.
    resettingSearch_ = true;
    search_->clear();
    resettingSearch_ = false;
    for (QAbstractButton* chip : chips_->buttons()) {
        // Checking "all" is what clears the old choice: an exclusive group ignores
        // setChecked(false) on its checked button until another one is checked.
        chip->setChecked(chip->objectName() == QLatin1String("chip_all"));
    }
}

void LibraryView::focusSearch() {
    search_->setFocus(Qt::OtherFocusReason);
}

// Narrows the list for the image filter alone: five records with two images give two rows. For
// other filters the list is shown as passed in, and the query just selects the placeholder's
// title, so searching and picking favourites must happen before the call.
void LibraryView::setClips(const QList<Clip>& clips, const QString& filter, const QString& query) {
    if (filter == QLatin1String("image")) {
        QList<Clip> images;
        for (const Clip& clip : clips) {
            if (clip.kind == ClipKind::image) {
                images << clip;
            }
        }
        model_->setClips(images);
    } else {
        model_->setClips(clips);
    }
    setQuery(query);
    // Asks the model rather than the passed list, so a list of text records under the image filter
    // shows the placeholder.
    body_->setCurrentIndex(model_->rowCount() == 0 ? 1 : 0);
    updateFooter();
}

int LibraryView::shownCount() const {
    return model_->rowCount();
}

// Measures from the footer's top edge to the bottom of the view, so the margin below the footer is
// included. In a view 700 high with the footer's top at 660 the result is 40. The value is
// meaningful once the layout has placed the footer.
int LibraryView::footerHeight() const {
    return height() - footer_->mapTo(this, QPoint(0, 0)).y();
}

void LibraryView::setQuery(const QString& query) {
    placeholderTitle_->setText(query.isEmpty() ? QStringLiteral("从第一次复制开始")
                                               : QStringLiteral("没有找到匹配的记录"));
}

void LibraryView::updateFooter() {
    // Counts the rows left after filtering, not the records passed in.
    const int count = model_->rowCount();
    const QString limit = count >= kListCap ? QStringLiteral("（最近 500 条）") : QString();
    const QString state = paused_ ? QStringLiteral("自动记录已暂停") : QStringLiteral("自动记录中");
    // The count fills %1 first, then one call fills %2 and %3 together. Below the cap %2 becomes
    // empty, so 42 rows show the number with no note after it.
    footer_->setText(
        QStringLiteral("● 本地存储   ·   %1 条%2   ·   %3").arg(count).arg(limit, state));
}

}  // namespace quilp
