#pragma once

#include <QString>

#include <array>

namespace quilp::retention {

inline constexpr qint64 kDayMillis = 86'400'000;

// The only valid retention periods and cleanup ranges, in days; 0 keeps forever.
inline constexpr std::array<int, 6> kPeriods{0, 1, 3, 7, 30, 365};

bool isValidPeriod(int days);

// "永久保存", "1 天", … as the settings page lists them.
QString periodLabel(int days);

// A stored retentionDays value: a decimal integer, 0 when unparsable.
int parseStoredDays(const QString& value);

}  // namespace quilp::retention
