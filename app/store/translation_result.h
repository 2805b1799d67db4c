#pragma once

#include <QString>

#include <optional>

namespace quilp {

// The outcome of one translation of a clip by any provider: the account service's or a
// translation client's. Below both, so that neither includes the other for it.
struct TranslationResult {
    QString translation;
    std::optional<qint64> totalTokens;
    bool truncated = false;
};

}  // namespace quilp
