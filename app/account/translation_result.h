#pragma once

#include <QString>

#include <optional>

namespace quilp {

// The outcome of one translation by any provider.
struct TranslationResult {
    QString translation;
    std::optional<qint64> totalTokens;
    bool truncated = false;
};

}  // namespace quilp
