/*
 * Builds the shared parts of a secondary page: a fixed bar with a back button above a scrolling,
 * centred column, plus a progress bar and a muted label to put in it. The caller adds its controls
 * to the returned layout.
 */
#include "ui/sub_page.h"

#include "ui/glass_icons.h"
#include "ui/glass_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

// The page must not have a layout yet, and `busy` must hold a callable, since each click on the
// back button calls it unchecked.
QVBoxLayout* buildSubPage(QWidget* page, const QString& title, std::function<bool()> busy,
                          int maxWidth) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("glassRole", QStringLiteral("titleBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 8, 14, 8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("back"));
    back->setToolTip(QStringLiteral("返回"));
    back->setIcon(glassIcon(GlassIcon::Back, glass::kText, 20));
    back->setIconSize(QSize(20, 20));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    // Deletion waits for the event loop because the click comes from a button inside the page,
    // which would otherwise be destroyed during its own signal.
    QObject::connect(back, &QToolButton::clicked, page, [page, busy = std::move(busy)] {
        if (!busy()) {
            page->deleteLater();
        }
    });
    auto* heading = new QLabel(title, bar);
    heading->setObjectName(QStringLiteral("appBarTitle"));
    heading->setProperty("glassRole", QStringLiteral("title"));
    barLayout->addWidget(back);
    barLayout->addWidget(heading);
    barLayout->addStretch();
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QWidget(scroll);
    auto* centring = new QHBoxLayout(outer);
    centring->setContentsMargins(22, 18, 22, 18);
    auto* column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    centring->addStretch();
    // Only the column has a stretch factor, so it grows to its maximum first and the sides share
    // the rest: with a limit of 600 in a viewport 1000 wide, 356 remain for both sides and the
    // margins take 44.
    centring->addWidget(column, 1);
    centring->addStretch();
    auto* body = new QVBoxLayout(column);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    scroll->setWidget(outer);
    layout->addWidget(scroll, 1);
    return body;
}

QProgressBar* busyBar(QWidget* parent) {
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(QStringLiteral("progress"));
    // An equal minimum and maximum of zero makes Qt show a moving busy indicator instead of a
    // percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    return progress;
}

QLabel* mutedText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The same colour as glass::kMutedText, written out here, so a change to one needs the other.
    label->setStyleSheet(QStringLiteral("color: #6B728E;"));
    return label;
}

}  // namespace quilp
