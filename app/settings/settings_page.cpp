/*
 * Lays out settings as an app bar, a category list and a scrolling column of section cards, and
 * keeps them in step with the state they show. The constructor builds the widgets first, then
 * connects the runner and both controllers, then draws. Edits change the draft or the retention
 * value and end in refresh(), which picks the cards to show and redraws those. Actions go through
 * the runner, whose changed signal makes busyChanged() lock the input and, once idle, redraw. A
 * sub-page can cover all of this until it is destroyed.
 */
#include "settings/settings_page.h"

#include "settings/account_sections.h"
#include "settings/dialogs.h"
#include "settings/settings_section.h"
#include "settings/shortcut_sections.h"
#include "settings/storage_sections.h"

#include "common/async.h"
#include "desktop/desktop.h"
#include "store/extensions.h"
#include "store/store.h"
#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCoroFuture>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kNavigationWidth = 194;

QToolButton* appBarAction(const QString& name, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    return button;
}

// The keys must match those in categories(); a key missing here still gets a button, with the logo
// as its icon.
GlassIcon categoryIcon(const QString& key) {
    static const QHash<QString, GlassIcon> icons{
        {QStringLiteral("general"), GlassIcon::Settings},
        {QStringLiteral("extensions"), GlassIcon::Modules},
        {QStringLiteral("storage"), GlassIcon::Storage},
        {QStringLiteral("shortcuts"), GlassIcon::Keyboard},
        {QStringLiteral("startup"), GlassIcon::Window},
        {QStringLiteral("account"), GlassIcon::Person},
    };
    return icons.value(key, GlassIcon::Logo);
}

}  // namespace

// The order here is the order of the buttons in both the navigation and the chips. A key does
// three jobs: it is the suffix of the button's object name, it is compared with each section's
// category(), and "general" is the one refresh() treats as showing all categories.
const QList<SettingsPage::Category>& SettingsPage::categories() {
    static const QList<Category> list{
        {QStringLiteral("general"), QStringLiteral("通用设置")},
        {QStringLiteral("extensions"), QStringLiteral("扩展功能")},
        {QStringLiteral("storage"), QStringLiteral("存储与清理")},
        {QStringLiteral("shortcuts"), QStringLiteral("快捷键")},
        {QStringLiteral("startup"), QStringLiteral("启动")},
        {QStringLiteral("account"), QStringLiteral("账号")},
    };
    return list;
}

// The controller must not be null, since the draft is copied from it in the initializer list.
// Sections are created inside buildContent() while this constructor still runs, so their
// constructors may use the store, controllers, runner and draft, but not widgets that are built
// later.
SettingsPage::SettingsPage(std::shared_ptr<ClipStore> store, StorageLocation location,
                           DesktopController* controller, ExtensionController* extensions,
                           SettingsHooks hooks, DialogFacility& dialogs, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , location_(std::move(location))
    , controller_(controller)
    , extensions_(extensions)
    , hooks_(std::move(hooks))
    , dialogs_(dialogs)
    , runner_(new ActionRunner(dialogs, this))
    , draft_(controller->preferences()) {
    setObjectName(QStringLiteral("settingsPage"));
    // A filled button that cannot be pressed must not look pressable.
    setStyleSheet(QStringLiteral(
        "QPushButton[glassRole=\"primary\"]:disabled { background: rgba(103, 84, 200, 90);"
        " border-color: rgba(103, 84, 200, 0); color: rgba(255, 255, 255, 200); }"));
    stack_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    // main_ has to exist before the build functions run, because they use it as the parent of what
    // they create.
    main_ = new QWidget(stack_);
    auto* mainLayout = new QVBoxLayout(main_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(buildAppBar());
    mainLayout->addWidget(buildChips());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildNavigation());
    row->addWidget(buildContent(), 1);
    mainLayout->addLayout(row, 1);
    stack_->addWidget(main_);

    connect(runner_, &ActionRunner::changed, this, &SettingsPage::busyChanged);
    connect(controller_, &DesktopController::changed, this, &SettingsPage::refresh);
    connect(extensions_, &ExtensionController::changed, this, &SettingsPage::refresh);

    // These calls need the finished widgets: applyLayout() picks navigation or chips,
    // setCategory() checks the buttons and draws the cards, and busyChanged() hides the progress
    // bar of an idle runner.
    applyLayout();
    setCategory(category_);
    busyChanged();
    // The retention value stays 0 until the store answers; setRetention() then redraws the
    // sections.
    runDetached([this] { return reloadRetention(); });
}

SettingsPage::~SettingsPage() {
    // A sub-page dies with the stack: it must not call back into a page being destroyed.
    if (subPage_) {
        // Qt deletes child widgets in the base class destructor, when the members of this class
        // are already gone, and the destroyed handler from openSubPage() uses stack_ and
        // sections_.
        disconnect(subPage_, nullptr, this, nullptr);
    }
}

QWidget* SettingsPage::buildAppBar() {
    auto* bar = new QWidget(main_);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("glassRole", QStringLiteral("titleBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 8, 14, 8);
    QToolButton* back = appBarAction(QStringLiteral("back"), QStringLiteral("返回"), bar);
    back->setIcon(glassIcon(GlassIcon::Back, glass::kText, 20));
    connect(back, &QToolButton::clicked, this, &SettingsPage::leave);
    auto* title = new QLabel(QStringLiteral("设置"), bar);
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setProperty("glassRole", QStringLiteral("title"));
    QToolButton* hide = appBarAction(QStringLiteral("hideWindow"), QStringLiteral("隐藏窗口"), bar);
    hide->setIcon(glassIcon(GlassIcon::Hide, glass::kText, 20));
    connect(hide, &QToolButton::clicked, this, [this] {
        // The task gets its own guarded pointer to the controller and not the page, so hiding does
        // not depend on this page staying alive.
        QPointer<DesktopController> controller = controller_;
        runDetached([controller]() -> QCoro::Task<> {
            if (controller) {
                co_await controller->hideNormalToTray();
            }
        });
    });
    layout->addWidget(back);
    layout->addWidget(title);
    layout->addStretch();
    layout->addWidget(hide);
    return bar;
}

QWidget* SettingsPage::buildNavigation() {
    navigation_ = new QWidget(main_);
    navigation_->setObjectName(QStringLiteral("navigation"));
    navigation_->setFixedWidth(kNavigationWidth);
    auto* layout = new QVBoxLayout(navigation_);
    layout->setContentsMargins(14, 18, 8, 18);
    layout->setSpacing(6);
    navButtons_ = new QButtonGroup(this);
    // In an exclusive group a click on the checked button leaves it checked, so the user cannot
    // end up with no category.
    navButtons_->setExclusive(true);
    for (const Category& category : categories()) {
        auto* button = new QPushButton(category.label, navigation_);
        button->setObjectName(QStringLiteral("nav_") + category.key);
        button->setIcon(glassIcon(categoryIcon(category.key), glass::kSeed, 18));
        button->setCheckable(true);
        button->setProperty("glassRole", QStringLiteral("chip"));
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 14px;"));
        button->setCursor(Qt::PointingHandCursor);
        navButtons_->addButton(button);
        // The key is captured by value, because the loop variable is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this,
                [this, key = category.key] { setCategory(key); });
        layout->addWidget(button);
    }
    layout->addStretch();
    return navigation_;
}

QWidget* SettingsPage::buildChips() {
    chipScroll_ = new QScrollArea(main_);
    chipScroll_->setObjectName(QStringLiteral("categoryChips"));
    chipScroll_->setWidgetResizable(true);
    chipScroll_->setFrameShape(QFrame::NoFrame);
    chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip = new QWidget(chipScroll_);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(18, 10, 18, 6);
    layout->setSpacing(8);
    chipButtons_ = new QButtonGroup(this);
    chipButtons_->setExclusive(true);
    for (const Category& category : categories()) {
        auto* chip = new QPushButton(category.label, strip);
        chip->setObjectName(QStringLiteral("chip_") + category.key);
        chip->setCheckable(true);
        chip->setProperty("glassRole", QStringLiteral("chip"));
        chip->setCursor(Qt::PointingHandCursor);
        chipButtons_->addButton(chip);
        connect(chip, &QPushButton::clicked, this,
                [this, key = category.key] { setCategory(key); });
        layout->addWidget(chip);
    }
    layout->addStretch();
    chipScroll_->setWidget(strip);
    // The height comes from the strip's size hint plus 12 pixels, so a hint of 50 gives 62. It
    // must be taken after the chips are added, since they determine the hint.
    chipScroll_->setFixedHeight(strip->sizeHint().height() + 12);
    return chipScroll_;
}

QWidget* SettingsPage::buildContent() {
    scroll_ = new QScrollArea(main_);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls, which scroll into view
    body_ = new QWidget(scroll_);
    body_->setObjectName(QStringLiteral("settingsContent"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->setSpacing(12);

    auto* heading = new QLabel(QStringLiteral("让 Quilp 按你的习惯工作"), body_);
    heading->setObjectName(QStringLiteral("heading"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(24);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto* subheading = new QLabel(QStringLiteral("设置与历史记录保存在本机。"), body_);
    subheading->setObjectName(QStringLiteral("subheading"));
    subheading->setStyleSheet(QStringLiteral("color: #6B728E;"));
    layout->addWidget(heading);
    layout->addWidget(subheading);

    // The order of the addSection() calls is the order on the page. The progress bar and the
    // message sit between the cards, outside any section, so they stay available whichever
    // category is chosen.
    addSection(new AccountSection(*this));
    addSection(new ModulesSection(*this));

    progress_ = new QProgressBar(body_);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt show a moving busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    layout->addWidget(progress_);
    message_ = new QLabel(body_);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont messageFont = message_->font();
    messageFont.setBold(true);
    message_->setFont(messageFont);
    layout->addWidget(message_);

    addSection(new LocationSection(*this));
    addSection(new BackupSection(*this));
    addSection(new RetentionSection(*this));
    addSection(new CleanupSection(*this));
    addSection(new TranslationSection(*this));
    addSection(new ScreenshotSection(*this));
    addSection(new NotepadSection(*this));
    addSection(new ShortcutsSection(*this));
    addSection(new StartupSection(*this));
    addSection(new VersionSection(*this));
    addSection(new UsageSection(*this));

    auto* footer = new QLabel(QStringLiteral("Quilp · 本地优先"), body_);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("color: #6B728E; margin-top: 8px;"));
    layout->addWidget(footer);
    layout->addStretch();
    scroll_->setWidget(body_);
    return scroll_;
}

// Sections are created without a parent; body_ takes ownership here, so the raw pointers in
// sections_ stay valid as long as body_ lives. The layout of body_ must already be set.
void SettingsPage::addSection(SettingsSection* section) {
    section->setParent(body_);
    body_->layout()->addWidget(section);
    sections_.append(section);
}

// Updates both button groups, also the hidden one, so that a change of width shows the right
// category at once. Setting the checked state does not emit clicked, so this does not call itself
// again.
void SettingsPage::setCategory(const QString& key) {
    category_ = key;
    for (QAbstractButton* button : navButtons_->buttons()) {
        // Qt ignores unchecking the checked button of an exclusive group; the old one goes off
        // when the new one is checked. A key without a button therefore leaves the previous button
        // checked.
        button->setChecked(button->objectName() == QStringLiteral("nav_") + key);
    }
    for (QAbstractButton* chip : chipButtons_->buttons()) {
        chip->setChecked(chip->objectName() == QStringLiteral("chip_") + key);
    }
    refresh();
}

void SettingsPage::refresh() {
    // Both controllers are guarded pointers and may be gone before the page; the sections reach
    // them by reference through controller() and extensions(), so nothing is redrawn then.
    if (!controller_ || !extensions_) {
        return;
    }
    const bool all = category_ == QLatin1String("general");
    for (SettingsSection* section : sections_) {
        // A card needs both its category and its condition. With "storage" chosen, only cards of
        // that category whose condition() holds appear; with "general", the condition alone
        // decides.
        const bool shown = (all || section->category() == category_) && section->condition();
        if (shown) {
            // Only cards about to show are redrawn, and before they become visible. Hidden ones
            // may hold old values, which is fine because they can reappear only through this same
            // loop.
            section->refresh();
        }
        section->setVisible(shown);
    }
    Q_EMIT refreshed();
}

// Runs on each change of the runner, and once from the constructor to set the first state. The
// message follows the runner in both states, so a result stays readable after the action ends.
void SettingsPage::busyChanged() {
    const bool isBusy = runner_->busy();
    // While an action runs, the content and the categories ignore input; the keyboard comes
    // back to where it was.
    if (isBusy && isAncestorOf(QApplication::focusWidget())) {
        // The focus must be noted before body_ is disabled, because Qt takes the focus away from a
        // disabled widget.
        focusBeforeBusy_ = QApplication::focusWidget();
    }
    body_->setEnabled(!isBusy);
    navigation_->setEnabled(!isBusy);
    chipScroll_->setEnabled(!isBusy);
    progress_->setVisible(isBusy);
    const std::optional<QString>& text = runner_->message();
    message_->setText(text.value_or(QString()));
    message_->setVisible(text.has_value() && !text->isEmpty());
    if (!isBusy) {
        refresh();
        // The redraw above may have hidden or disabled the noted widget, so it is tested only now.
        // The pointer is guarded, as the widget may also have been deleted during the action.
        if (focusBeforeBusy_ && focusBeforeBusy_->isVisibleTo(this) &&
            focusBeforeBusy_->isEnabled()) {
            focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeBusy_.clear();
    }
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void SettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts at the current category.
    QButtonGroup* group = wide_ ? navButtons_ : chipButtons_;
    if (QAbstractButton* current = group->checkedButton()) {
        current->setFocus(Qt::OtherFocusReason);
    }
}

// Both category lists are kept and only their visibility changes: a width of 760 shows the
// navigation, 759 the chips. Called at construction and on each resize.
void SettingsPage::applyLayout() {
    wide_ = width() >= kWideLayoutWidth;
    navigation_->setVisible(wide_);
    chipScroll_->setVisible(!wide_);
}

// The change works on a copy, so draft() still returns the old values while it runs, and an
// exception from it leaves the draft as it was.
void SettingsPage::updateDraft(const std::function<void(DesktopPreferences&)>& change) {
    DesktopPreferences copy = draft_;
    change(copy);
    draft_ = std::move(copy);
    refresh();
}

// Unsaved edits in the draft are lost. The controller must still be alive.
void SettingsPage::resetDraft() {
    draft_ = controller_->preferences();
    refresh();
}

// Only updates the value the page shows; nothing is written to the store here.
void SettingsPage::setRetention(int days) {
    retention_ = days;
    refresh();
}

QCoro::Task<> SettingsPage::reloadRetention() {
    QPointer<SettingsPage> self(this);
    // A local copy of the pointer keeps the store alive across the wait, even if the page is
    // deleted meanwhile. After the wait, members may be touched only once self has been tested.
    const std::shared_ptr<ClipStore> store = store_;
    const int days = co_await store->retentionDays();
    if (self) {
        setRetention(days);
    }
}

void SettingsPage::perform(ActionRunner::Action action) {
    runner_->perform(std::move(action));
}

void SettingsPage::openSubPage(QWidget* page) {
    if (subPage_) {
        subPage_->deleteLater();
    }
    subPage_ = page;
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    // A sub-page closes by deleting itself, so its destroyed signal is what brings the settings
    // back. The refresh picks up anything changed while it was open.
    connect(page, &QObject::destroyed, this, [this] {
        stack_->setCurrentWidget(main_);
        refresh();
    });
}

// The back button sits inside this page and its click is still being delivered here, so the
// deletion is put off to the event loop. Refusing while busy keeps the page alive for the running
// action.
void SettingsPage::leave() {
    if (runner_->busy()) {
        return;
    }
    deleteLater();
}

}  // namespace quilp
