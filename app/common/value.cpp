/*
 * Implements the variant-based value and its insertion-ordered map. The accessors never throw on a
 * wrong kind: they fall back to false, zero or something empty, so callers can read nested data
 * without testing each level first.
 */
#include "value.h"

namespace quilp {

namespace {
// Shared fallbacks for the accessors that return references, which must not refer to a temporary.
const Value kNull;
const Value::List kEmptyList;
const ValueMap kEmptyMap;
}  // namespace

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    // With a repeated key the last value wins but the first position stays.
    for (const auto& [key, value] : entries) {
        insert(key, value);
    }
}

const Value* ValueMap::find(const QString& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Appending may reallocate the vector, so pointers from find and references into the map do not
// survive an insert.
void ValueMap::insert(const QString& key, Value value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

bool operator==(const ValueMap& a, const ValueMap& b) {
    // Compares in order: the same members inserted in another order are unequal.
    return a.entries_ == b.entries_;
}

bool Value::toBool() const {
    const auto* value = std::get_if<bool>(&storage_);
    return value != nullptr && *value;
}

std::int64_t Value::toInt() const {
    if (const auto* value = std::get_if<std::int32_t>(&storage_)) {
        return *value;
    }
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
        return *value;
    }
    return 0;
}

double Value::toDouble() const {
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    // Integers beyond 2^53 may be rounded here.
    return static_cast<double>(toInt());
}

QString Value::toString() const {
    const auto* value = std::get_if<QString>(&storage_);
    return value != nullptr ? *value : QString();
}

QByteArray Value::toBytes() const {
    const auto* value = std::get_if<QByteArray>(&storage_);
    return value != nullptr ? *value : QByteArray();
}

const Value::List& Value::toList() const {
    const auto* value = std::get_if<List>(&storage_);
    return value != nullptr ? *value : kEmptyList;
}

const ValueMap& Value::toMap() const {
    const auto* value = std::get_if<ValueMap>(&storage_);
    return value != nullptr ? *value : kEmptyMap;
}

const Value& Value::operator[](const QString& key) const {
    // A missing member yields the null value, so chained look-ups such as v["a"]["b"] end in null.
    const Value* member = toMap().find(key);
    return member != nullptr ? *member : kNull;
}

}  // namespace quilp
