#pragma once

#include "common/json.h"

#include <QString>

#include <optional>

namespace quilp {

// The signed-in user's profile object exactly as the account service returned it, checked for
// the members the program reads.
class AccountProfile {
public:
    // Fails with a MessageError when the object lacks the members the program reads.
    explicit AccountProfile(Json object);

    const Json& object() const { return object_; }
    Json user() const { return object_.at("user"); }
    Json quota() const { return object_.at("quota"); }
    QString id() const;
    QString email() const;
    QString name() const;

    // A quota member truncated to an integer; 0 when absent, null or not a number.
    qint64 quotaNumber(const char* key) const;
    qint64 remainingTokens() const;
    qint64 remainingRequests() const;

    // The elements of "features" that are objects, in order.
    Json features() const;
    // The "translation.platform" feature, when listed.
    std::optional<Json> feature() const;

private:
    Json object_;
};

}  // namespace quilp
