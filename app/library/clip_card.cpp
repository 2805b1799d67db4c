#include "library/clip_card.h"

#include "library/clip_preview.h"
#include "library/clip_text.h"
#include "library/glass_icons.h"
#include "library/glass_theme.h"

#include "common/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kTextLines = 5;

GlassIcon kindIcon(const QString& kind) {
    if (kind == ClipKind::image) {
        return GlassIcon::Image;
    }
    if (kind == ClipKind::link) {
        return GlassIcon::Link;
    }
    return GlassIcon::Text;
}

QToolButton* iconButton(GlassIcon icon, const QColor& color, const QString& tip,
                        const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(glassIcon(icon, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

ClipCard::ClipCard(const Clip& clip, const PreviewFactory& preview, Actions actions,
                   QWidget* parent)
    : QFrame(parent), clip_(clip) {
    setObjectName(QStringLiteral("clipCard"));
    setProperty("glassRole", QStringLiteral("card"));
    setProperty("clipId", clip.id);
    setFixedHeight(246);
    setMinimumWidth(220);
    setMaximumWidth(360);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 10);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* kindIconLabel = new QLabel(this);
    kindIconLabel->setPixmap(glassIcon(kindIcon(clip.kind), glass::kSeed, 18).pixmap(18, 18));
    auto* kind = new QLabel(clipKindLabel(clip.kind), this);
    kind->setObjectName(QStringLiteral("cardKind"));
    kind->setStyleSheet(QStringLiteral("color: #6754C8; font-weight: bold;"));
    top->addWidget(kindIconLabel);
    top->addWidget(kind);
    top->addStretch();
    if (actions.translate) {
        auto* translate =
            iconButton(GlassIcon::Translate, glass::kMutedText, QStringLiteral("翻译"),
                       QStringLiteral("translateButton"), this);
        connect(translate, &QToolButton::clicked, this,
                [this] { Q_EMIT translateRequested(clip_); });
        top->addWidget(translate);
    }
    if (actions.pin && clip.kind == ClipKind::image) {
        auto* pin = iconButton(GlassIcon::Pin, glass::kMutedText, QStringLiteral("钉住图片"),
                               QStringLiteral("pinButton"), this);
        connect(pin, &QToolButton::clicked, this, [this] { Q_EMIT pinRequested(clip_); });
        top->addWidget(pin);
    }
    auto* favorite = iconButton(clip.favorite ? GlassIcon::StarFilled : GlassIcon::Star,
                                clip.favorite ? QColor(0xF2, 0xA9, 0x00) : QColor(0x9A, 0xA0, 0xB4),
                                clip.favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏"),
                                QStringLiteral("favoriteButton"), this);
    favorite->setProperty("favorite", clip.favorite);
    connect(favorite, &QToolButton::clicked, this, [this] { Q_EMIT favoriteRequested(clip_); });
    top->addWidget(favorite);
    layout->addLayout(top);

    if (clip.kind == ClipKind::image && preview) {
        layout->addWidget(preview(clip, this), 1);
    } else {
        auto* text = new ClipTextView(kTextLines, this);
        text->setObjectName(QStringLiteral("cardText"));
        text->setText(previewText(clip.text));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(text, 1);
    }

    auto* bottom = new QHBoxLayout;
    auto* time = new QLabel(formatLocalTime(clip.updatedAt), this);
    time->setObjectName(QStringLiteral("cardTime"));
    time->setStyleSheet(QStringLiteral("color: #6B728E;"));
    bottom->addWidget(time);
    bottom->addStretch();
    auto* remove = iconButton(GlassIcon::Delete, glass::kMutedText, QStringLiteral("删除记录"),
                              QStringLiteral("removeButton"), this);
    connect(remove, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(clip_); });
    bottom->addWidget(remove);
    auto* copyMark = new QLabel(this);
    copyMark->setPixmap(glassIcon(GlassIcon::Copy, glass::kMutedText, 18).pixmap(18, 18));
    copyMark->setObjectName(QStringLiteral("cardCopyMark"));
    bottom->addWidget(copyMark);
    layout->addLayout(bottom);
}

void ClipCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT copyRequested(clip_);
    }
    QFrame::mouseReleaseEvent(event);
}

}  // namespace quilp
