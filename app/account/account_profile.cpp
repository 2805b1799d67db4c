/*
 * Wraps the account data received as JSON and checks its shape once, in the constructor, so the
 * getters for user data can read their members without testing again. Quota numbers and feature
 * entries are not part of that check and are read leniently, a missing number counting as 0. What
 * remains of a quota is worked out on each call and never falls below 0.
 */
#include "account/account_profile.h"

#include "common/errors.h"

#include <algorithm>
#include <cmath>

namespace quilp {

namespace {

const QString kIncompatible = QStringLiteral("账号服务返回了不兼容的资料");

bool isStringMember(const Json& object, const char* key) {
    return object.contains(key) && object.at(key).is_string();
}

}  // namespace

AccountProfile::AccountProfile(Json object) : object_(std::move(object)) {
    // The order matters: each && stops before the next lookup, so operator[] is used only on
    // members already known to exist. On a missing key it would insert a null into the object.
    const bool valid =
        object_.is_object() && object_.contains("user") && object_.at("user").is_object() &&
        isStringMember(object_["user"], "id") && isStringMember(object_["user"], "email") &&
        isStringMember(object_["user"], "name") && object_.contains("quota") &&
        object_.at("quota").is_object() && isStringMember(object_["quota"], "period") &&
        object_.contains("features") && object_.at("features").is_array() &&
        object_.contains("installations") && object_.at("installations").is_array();
    if (!valid) {
        throw MessageError(kIncompatible);
    }
}

QString AccountProfile::id() const {
    return fromJsonText(object_.at("user").at("id").get<std::string>());
}

QString AccountProfile::email() const {
    return fromJsonText(object_.at("user").at("email").get<std::string>());
}

QString AccountProfile::name() const {
    return fromJsonText(object_.at("user").at("name").get<std::string>());
}

qint64 AccountProfile::quotaNumber(const char* key) const {
    const Json& quota = object_.at("quota");
    if (!quota.contains(key) || !quota.at(key).is_number()) {
        return 0;
    }
    const Json& value = quota.at(key);
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    // Fractions are cut toward zero, 12.9 becoming 12.
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number)) {
        return 0;
    }
    // The bounds lie just inside the qint64 range of about ±9.22e18; converting a double outside
    // that range is undefined.
    return static_cast<qint64>(std::clamp(number, -9.0e18, 9.0e18));
}

qint64 AccountProfile::remainingTokens() const {
    // A limit of 1000 with 900 used and 200 reserved gives -100, reported as 0.
    return std::max<qint64>(
        0, quotaNumber("token_limit") - quotaNumber("token_used") - quotaNumber("token_reserved"));
}

qint64 AccountProfile::remainingRequests() const {
    return std::max<qint64>(0, quotaNumber("request_limit") - quotaNumber("request_used") -
                                   quotaNumber("request_reserved"));
}

Json AccountProfile::features() const {
    Json result = Json::array();
    for (const Json& element : object_.at("features")) {
        // Entries that are not objects are dropped, so callers can look up keys in each element.
        if (element.is_object()) {
            result.push_back(element);
        }
    }
    return result;
}

// Returns a copy of the first matching entry. Without one the result is empty, which the page
// words as a status still to be refreshed.
std::optional<Json> AccountProfile::feature() const {
    for (const Json& element : object_.at("features")) {
        if (element.is_object() && element.contains("feature_key") &&
            element.at("feature_key") == "translation.platform") {
            return element;
        }
    }
    return std::nullopt;
}

}  // namespace quilp
