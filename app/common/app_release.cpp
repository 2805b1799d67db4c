/*
 * Turns a parsed JSON object into a release record, checking members one after another and
 * throwing at the first bad one, so a caller gets a full record or none.
 */
#include "common/app_release.h"

#include <cmath>
#include <stdexcept>

namespace quilp {

namespace {

QString stringOf(const Json& object, const char* key) {
    // at() throws on an absent key, whereas operator[] on a const object would be undefined
    // behaviour there.
    const Json& value = object.at(key);
    if (!value.is_string()) {
        throw std::runtime_error("release member has the wrong type");
    }
    return fromJsonText(value.get<std::string>());
}

}  // namespace

AppRelease AppRelease::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw std::runtime_error("release is not an object");
    }
    AppRelease release;
    release.version = stringOf(object, "version");
    release.url = stringOf(object, "url");
    release.sha256 = stringOf(object, "sha256");
    release.notes = stringOf(object, "notes");
    const Json& build = object.at("build");
    if (!build.is_number()) {
        throw std::runtime_error("release build is not a number");
    }
    // Integers skip the double path, which would lose digits above 2^53; a fractional build is cut
    // toward zero, so 41.9 gives 41.
    release.build = build.is_number_integer()
                        ? build.get<qint64>()
                        : static_cast<qint64>(std::trunc(build.get<double>()));
    return release;
}

}  // namespace quilp
