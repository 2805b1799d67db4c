#include "library/clip_card.h"

#include "common/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kTextLines = 5;
constexpr int kPreviewChars = 1600;

QString kindGlyph(const QString& kind) {
    if (kind == ClipKind::image) {
        return QStringLiteral("▣");
    }
    if (kind == ClipKind::link) {
        return QStringLiteral("◎");
    }
    return QStringLiteral("◆");
}

QToolButton* iconButton(const QString& glyph, const QString& tip, const QString& name,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// At most kTextLines lines of the shortened text, cut with an ellipsis.
QString clampedText(const QString& text, const QFontMetrics& metrics, int width) {
    const QString shortened = text.size() > kPreviewChars
                                  ? QString(text.left(kPreviewChars) + QStringLiteral("…"))
                                  : text;
    QStringList lines;
    const QStringList paragraphs = shortened.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size() && lines.size() < kTextLines; ++p) {
        QString rest = paragraphs[p];
        do {
            int fit = rest.size();
            while (fit > 1 && metrics.horizontalAdvance(rest.left(fit)) > width) {
                fit = fit * 3 / 4;
            }
            while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) {
                ++fit;
            }
            lines << rest.left(qMax(1, fit));
            rest = rest.mid(qMax(1, fit));
        } while (!rest.isEmpty() && lines.size() < kTextLines);
        if (lines.size() == kTextLines && (!rest.isEmpty() || p + 1 < paragraphs.size())) {
            lines.last() =
                metrics.elidedText(lines.last() + QStringLiteral("……"), Qt::ElideRight, width);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString ClipCard::kindLabel(const QString& kind) {
    if (kind == ClipKind::image) {
        return QStringLiteral("图片");
    }
    if (kind == ClipKind::link) {
        return QStringLiteral("链接");
    }
    return QStringLiteral("文本");
}

ClipCard::ClipCard(const Clip& clip, const PreviewFactory& preview, QWidget* parent)
    : QFrame(parent), clip_(clip) {
    setObjectName(QStringLiteral("clipCard"));
    setProperty("clipId", clip.id);
    setFixedHeight(246);
    setMinimumWidth(220);
    setMaximumWidth(360);
    setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 10);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* kind = new QLabel(
        QString(kindGlyph(clip.kind) + QStringLiteral("  ") + kindLabel(clip.kind)), this);
    kind->setObjectName(QStringLiteral("cardKind"));
    top->addWidget(kind);
    top->addStretch();
    auto* favorite = iconButton(clip.favorite ? QStringLiteral("★") : QStringLiteral("☆"),
                                clip.favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏"),
                                QStringLiteral("favoriteButton"), this);
    favorite->setProperty("favorite", clip.favorite);
    connect(favorite, &QToolButton::clicked, this, [this] { Q_EMIT favoriteRequested(clip_); });
    top->addWidget(favorite);
    layout->addLayout(top);

    if (clip.kind == ClipKind::image && preview) {
        layout->addWidget(preview(clip, this), 1);
    } else {
        auto* text = new QLabel(this);
        text->setObjectName(QStringLiteral("cardText"));
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextFormat(Qt::PlainText);
        text->setText(clampedText(clip.text, text->fontMetrics(), 300));
        layout->addWidget(text, 1);
    }

    auto* bottom = new QHBoxLayout;
    auto* time = new QLabel(formatLocalTime(clip.updatedAt), this);
    time->setObjectName(QStringLiteral("cardTime"));
    bottom->addWidget(time);
    bottom->addStretch();
    auto* remove = iconButton(QStringLiteral("🗑"), QStringLiteral("删除记录"),
                              QStringLiteral("removeButton"), this);
    remove->setText(QStringLiteral("✕"));
    connect(remove, &QToolButton::clicked, this, [this] { Q_EMIT removeRequested(clip_); });
    bottom->addWidget(remove);
    auto* copyMark = new QLabel(QStringLiteral("❐"), this);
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
