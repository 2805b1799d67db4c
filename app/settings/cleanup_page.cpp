#include "settings/cleanup_page.h"

#include "settings/dialogs.h"
#include "settings/settings_section.h"
#include "ui/sub_page.h"

#include "common/async.h"
#include "common/errors.h"
#include "store/store.h"
#include "ui/glass_switch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quilp {

namespace {

constexpr int kMaxContentWidth = 720;
const QString kNoValue = QStringLiteral("—");
// A filled button that cannot be pressed must not look pressable.
const QString kDisabledPrimary = QStringLiteral(
    "QPushButton[glassRole=\"primary\"]:disabled { background: rgba(103, 84, 200, 90);"
    " border-color: rgba(103, 84, 200, 0); color: rgba(255, 255, 255, 200); }");

}  // namespace

// Divides by 1024 until the value drops below 1024 or the last unit is reached: 1572864 bytes
// become 1536 KB, then 1.5, shown as "1.50 MB". Values under 10 get two decimals, larger ones one.
QString formatStorageBytes(qint64 bytes) {
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // The limit of 3 keeps the index inside units, so sizes past 1024 TB stay in TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', value < 10.0 ? 2 : 1) + QLatin1Char(' ') +
           QString::fromLatin1(units[unit]);
}

// The days value is stored as each combo entry's data and passed to previewClear(). Zero stands
// for the whole history, which confirmationText() also relies on.
const QList<CleanupPage::Range>& CleanupPage::ranges() {
    static const QList<Range> list{
        {QStringLiteral("1 天前"), 1},   {QStringLiteral("3 天前"), 3},
        {QStringLiteral("7 天前"), 7},   {QStringLiteral("30 天前"), 30},
        {QStringLiteral("1 年前"), 365}, {QStringLiteral("全部记录"), 0},
    };
    return list;
}

CleanupPage::CleanupPage(std::shared_ptr<ClipStore> store, DialogFacility& dialogs, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dialogs_(dialogs) {
    setObjectName(QStringLiteral("cleanupPage"));
    setStyleSheet(kDisabledPrimary);
    QVBoxLayout* body = buildSubPage(
        this, QStringLiteral("按需清理"), [this] { return busy_; }, kMaxContentWidth);
    QWidget* column = body->parentWidget();

    auto* heading =
        new QLabel(QStringLiteral("查看本机占用情况，再选择本次要清理的范围。"), column);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setPointSize(16);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    body->addWidget(heading);

    progress_ = busyBar(column);
    body->addWidget(progress_);

    auto* card = new QFrame(column);
    card->setObjectName(QStringLiteral("usageCard"));
    card->setProperty("glassRole", QStringLiteral("card"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(22, 18, 22, 20);
    auto* cardTitle = new QLabel(QStringLiteral("当前占用"), card);
    QFont bold = cardTitle->font();
    bold.setBold(true);
    bold.setPointSize(14);
    cardTitle->setFont(bold);
    count_ = new QLabel(card);
    count_->setObjectName(QStringLiteral("usageCount"));
    bytes_ = new QLabel(card);
    bytes_->setObjectName(QStringLiteral("usageBytes"));
    fileSize_ = new QLabel(card);
    fileSize_->setObjectName(QStringLiteral("databaseSize"));
    cardLayout->addWidget(cardTitle);
    cardLayout->addWidget(count_);
    cardLayout->addWidget(bytes_);
    cardLayout->addWidget(fileSize_);
    cardLayout->addWidget(
        mutedText(QStringLiteral("数据库文件还包含索引、设置和已删除记录的元数据，因"
                                 "此大小可能不同于内容容量。"),
                  card));
    body->addWidget(card);

    auto* rangeRow = new QHBoxLayout;
    auto* rangeLabel = new QLabel(QStringLiteral("清理范围"), column);
    rangeBox_ = newDropDown(column, QStringLiteral("range"));
    rangeBox_->setMaximumWidth(280);
    for (const Range& range : ranges()) {
        rangeBox_->addItem(range.label, range.days);
    }
    rangeBox_->setCurrentIndex(rangeBox_->findData(range_));
    rangeLabel->setBuddy(rangeBox_);
    rangeRow->addWidget(rangeLabel);
    rangeRow->addWidget(rangeBox_, 1);
    rangeRow->addStretch();
    body->addLayout(rangeRow);

    favorites_ = new GlassSwitch(QStringLiteral("同时清理收藏记录"), column);
    favorites_->setObjectName(QStringLiteral("includeFavorites"));
    body->addWidget(favorites_);
    QLabel* favoritesNote =
        mutedText(QStringLiteral("默认保留收藏；仅本次手动清理可选择包含收藏。"), column);
    favoritesNote->setContentsMargins(26, 0, 0, 0);
    body->addWidget(favoritesNote);

    previewLine_ = new QLabel(column);
    previewLine_->setObjectName(QStringLiteral("previewLine"));
    previewLine_->setWordWrap(true);
    body->addWidget(previewLine_);

    auto* buttons = new QHBoxLayout;
    refresh_ = new QPushButton(QStringLiteral("刷新统计"), column);
    refresh_->setObjectName(QStringLiteral("refresh"));
    clean_ = new QPushButton(QStringLiteral("立即清理"), column);
    clean_->setObjectName(QStringLiteral("clean"));
    clean_->setProperty("glassRole", QStringLiteral("primary"));
    buttons->addWidget(refresh_);
    buttons->addWidget(clean_);
    buttons->addStretch();
    body->addLayout(buttons);

    messageLabel_ = new QLabel(column);
    messageLabel_->setObjectName(QStringLiteral("message"));
    messageLabel_->setWordWrap(true);
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    body->addWidget(messageLabel_);
    body->addStretch();

    connect(rangeBox_, &QComboBox::activated, this, [this](int index) {
        if (busy_) {
            return;
        }
        range_ = rangeBox_->itemData(index).toInt();
        runDetached([this] { return reload(); });
    });
    connect(favorites_, &QCheckBox::clicked, this, [this](bool on) {
        if (busy_) {
            return;
        }
        includeFavorites_ = on;
        runDetached([this] { return reload(); });
    });
    connect(refresh_, &QPushButton::clicked, this,
            [this] { runDetached([this] { return reload(); }); });
    connect(clean_, &QPushButton::clicked, this,
            [this] { runDetached([this] { return clean(); }); });
    // The keyboard's way to the page's main action from anywhere on it; refused while busy like
    // the button.
    clean_->setToolTip(QStringLiteral("Ctrl+Enter"));
    for (const char* keys : {"Ctrl+Return", "Ctrl+Enter"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this] { runDetached([this] { return clean(); }); });
    }

    redraw();
    runDetached([this] { return reload(); });
}

void CleanupPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rangeBox_->setFocus(Qt::OtherFocusReason);
}

void CleanupPage::setBusy(bool busy) {
    // The controls are disabled while busy; the keyboard comes back to where it was, or to the
    // range when the page had none yet.
    if (busy && isAncestorOf(QApplication::focusWidget())) {
        // This has to happen before redraw(), because disabling the focused control makes Qt take
        // the focus away from it.
        focusBeforeBusy_ = QApplication::focusWidget();
    }
    busy_ = busy;
    redraw();
    if (!busy) {
        // The remembered control may still be disabled after the work. If the clean button had the
        // focus and the new preview counts 0 records, the range box takes the keyboard instead.
        QWidget* target = focusBeforeBusy_ && focusBeforeBusy_->isEnabled()
                              ? focusBeforeBusy_.data()
                              : static_cast<QWidget*>(rangeBox_);
        if (isVisible() && !isAncestorOf(QApplication::focusWidget())) {
            target->setFocus(Qt::OtherFocusReason);
        } else if (focusBeforeBusy_ && focusBeforeBusy_->isEnabled()) {
            focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
        }
        focusBeforeBusy_.clear();
    }
}

// Brings every widget in line with the members and then emits updated(), so listeners hear of both
// the start and the end of a busy phase.
void CleanupPage::redraw() {
    progress_->setVisible(busy_);
    count_->setText(
        QStringLiteral("有效记录：%1 条").arg(usage_ ? QString::number(usage_->count) : kNoValue));
    bytes_->setText(
        QStringLiteral("记录内容：%1").arg(usage_ ? formatStorageBytes(usage_->bytes) : kNoValue));
    fileSize_->setText(QStringLiteral("数据库文件：%1")
                           .arg(usage_ ? formatStorageBytes(usage_->databaseBytes) : kNoValue));
    {
        const QSignalBlocker rangeBlocker(rangeBox_);
        rangeBox_->setCurrentIndex(rangeBox_->findData(range_));
        const QSignalBlocker favoritesBlocker(favorites_);
        favorites_->setChecked(includeFavorites_);
    }
    rangeBox_->setEnabled(!busy_);
    favorites_->setEnabled(!busy_);
    refresh_->setEnabled(!busy_);
    // Cleaning needs a preview with at least one record; without one, clean() would return at
    // once.
    clean_->setEnabled(!busy_ && preview_ && preview_->count() > 0);
    previewLine_->setVisible(preview_.has_value());
    if (preview_) {
        previewLine_->setText(QStringLiteral("本次预计涉及 %1 条，内容约 %2。")
                                  .arg(preview_->count())
                                  .arg(formatStorageBytes(preview_->bytes)));
    }
    messageLabel_->setVisible(message_.has_value());
    messageLabel_->setText(message_.value_or(QString()));
    Q_EMIT updated();
}

QCoro::Task<> CleanupPage::reload() {
    if (busy_) {
        co_return;
    }
    QPointer<CleanupPage> self(this);
    // The shared pointer copy keeps the store alive if the page is destroyed during an await.
    // Range and favourites are copied too, since previewClear() is called after the first await
    // and before the page is checked again.
    const std::shared_ptr<ClipStore> store = store_;
    const int range = range_;
    const bool favorites = includeFavorites_;
    // Dropping the old preview first means that clean() can't act on figures for an earlier
    // choice.
    preview_.reset();
    message_.reset();
    setBusy(true);
    std::optional<ClipboardUsage> usage;
    std::optional<ClearPreview> preview;
    bool failed = false;
    try {
        usage = co_await store->usage();
        preview = co_await store->previewClear(range, favorites);
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // Usage figures from an earlier load stay on screen if this one failed, whereas the preview is
    // replaced even by an empty value, which keeps the clean button disabled.
    if (usage) {
        usage_ = usage;
    }
    preview_ = preview;
    if (failed) {
        message_ = QStringLiteral("无法统计记录，请检查本地存储权限");
    }
    setBusy(false);
}

// Describes the preview it is given rather than the current controls. With days 30 the range reads
// "30 天前", with days 0 it reads "全部".
QString CleanupPage::confirmationText(const ClearPreview& preview) {
    const QString range = preview.days == 0
                              ? QStringLiteral("全部")
                              : QString::number(preview.days) + QStringLiteral(" 天前");
    const QString favourites = preview.includeFavorites ? QStringLiteral("本次包含收藏记录。")
                                                        : QStringLiteral("收藏记录会保留。");
    return QStringLiteral(
               "将清理%1的 %2 条记录，内容约 %3。%4此操作无法撤销；此前导出的备份和迁移"
               "副本不受影响。")
        .arg(range)
        .arg(preview.count())
        .arg(formatStorageBytes(preview.bytes))
        .arg(favourites);
}

QCoro::Task<> CleanupPage::clean() {
    if (busy_ || !preview_ || preview_->count() == 0) {
        co_return;
    }
    QPointer<CleanupPage> self(this);
    // A reload can replace preview_ while the dialog is open. The copy makes sure that the records
    // cleared belong to the preview whose figures the user confirmed.
    const ClearPreview preview = *preview_;
    // Named arguments: g++ 12 destroys temporaries inside an awaited call twice.
    const QString title = QStringLiteral("确认立即清理？");
    const QString text = confirmationText(preview);
    const QString cancel = QStringLiteral("取消");
    const QString accept = QStringLiteral("确认清理");
    const bool confirmed = co_await dialogs_.confirm(this, title, text, cancel, accept);
    // The page may have left, or started other work, while the dialog was open.
    if (!confirmed || !self || busy_) {
        co_return;
    }
    const std::shared_ptr<ClipStore> store = store_;
    // Read after the dialog, so the re-count follows the current choice, while the clearing itself
    // uses the confirmed preview.
    const int range = range_;
    const bool favorites = includeFavorites_;
    message_.reset();
    setBusy(true);
    std::optional<QString> message;
    std::optional<ClipboardUsage> usage;
    std::optional<ClearPreview> fresh;
    try {
        const ClearResult result = co_await store->clearPreview(preview);
        message = QStringLiteral("已清理 %1 条、约 %2 内容。数据库文件：%3 → %4。")
                      .arg(result.count)
                      .arg(formatStorageBytes(result.bytes), formatStorageBytes(result.bytesBefore),
                           formatStorageBytes(result.bytesAfter));
        if (!result.compacted) {
            *message += QStringLiteral("记录已清理，但数据库暂未压缩。");
        }
        // The records are cleared: a failing re-count below must not report otherwise.
        usage = co_await store->usage();
        fresh = co_await store->previewClear(range, favorites);
    } catch (const MessageError& error) {
        // A message already set means clearPreview() succeeded and only the re-count threw, so the
        // success text is kept.
        if (!message) {
            message = error.message();
        }
    } catch (...) {
        if (!message) {
            message = QStringLiteral("清理未完成，请刷新统计后重试");
        }
    }
    if (!self) {
        co_return;
    }
    if (usage) {
        usage_ = usage;
    }
    // Empty when the clearing or the re-count failed, which disables the clean button until a
    // reload brings a new preview.
    preview_ = fresh;
    message_ = message;
    setBusy(false);
    // The outcome takes the keyboard, where it can be read and copied.
    if (message_) {
        messageLabel_->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace quilp
