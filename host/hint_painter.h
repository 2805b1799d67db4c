#pragma once

#include "host/hotkey_settings.h"

#include <QImage>
#include <QString>

#include <vector>

namespace quilp::host {

// The shortcut hint's drawing, in logical pixels like every window: a fixed width, a height that
// grows by rows.
inline constexpr int kHintWidth = 392;
inline constexpr int kHintFirstRowTop = 77;
inline constexpr int kHintRowPitch = 49;
inline constexpr int kHintMargin = 18;  // from the work area's top-left corner
inline const QString kDismissalRowId = QStringLiteral("disableHint");

int hintHeight(int rows);
// The row at panel height y, or −1. The gap below a row belongs to it.
int hintRowAt(int y, int rows);

struct HintLabel {
    QString name;
    QString shortcut;  // empty: no chip
};
// Splits at the first two spaces: the action's name, then its shortcut text.
HintLabel splitHintLabel(const QString& label);

struct HintFace {
    int triggerKey = 0;
    const std::vector<HintRow>* rows = nullptr;
    int hoverRow = -1;
};

// True for a screen capture that is black or nearly so (as protected or unavailable content
// reads); such a backdrop is not used.
bool isDarkBackdrop(const QImage& capture);

// The panel as a premultiplied-alpha image of kHintWidth × hintHeight logical pixels at the
// screen's pixel ratio, on a frosted copy of the backdrop, or on a solid light fill when the
// backdrop is null.
QImage paintHint(const HintFace& face, const QImage& backdrop, qreal pixelRatio = 1);

}  // namespace quilp::host
