#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quilp {

class Value;

// A map with string keys that keeps insertion order, as the channel's codec does.
class ValueMap {
public:
    using Entry = std::pair<QString, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    const Value* find(const QString& key) const;
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // Replaces the value of an existing key in place, else appends.
    void insert(const QString& key, Value value);

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    friend bool operator==(const ValueMap&, const ValueMap&);

private:
    std::vector<Entry> entries_;
};

// The value kinds that cross the desktop channel.
class Value {
public:
    using List = std::vector<Value>;
    using Storage = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                                 QByteArray, List, ValueMap>;

    enum class Kind { Null, Bool, Int32, Int64, Double, String, Bytes, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : storage_(value) {}
    Value(std::int32_t value) : storage_(value) {}
    // Both 64-bit spellings (long and long long) land in the Int64 kind.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) == 8) Value(T value)
        : storage_(static_cast<std::int64_t>(value)) {}
    Value(double value) : storage_(value) {}
    Value(QString value) : storage_(std::move(value)) {}
    Value(const char* utf8) : storage_(QString::fromUtf8(utf8)) {}
    Value(QByteArray value) : storage_(std::move(value)) {}
    Value(List value) : storage_(std::move(value)) {}
    Value(ValueMap value) : storage_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isString() const { return kind() == Kind::String; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }
    // True for both integer widths.
    bool isInteger() const { return kind() == Kind::Int32 || kind() == Kind::Int64; }
    bool isNumber() const { return isInteger() || kind() == Kind::Double; }

    bool toBool() const;
    std::int64_t toInt() const;  // either integer width; 0 otherwise
    double toDouble() const;     // any number; 0 otherwise
    QString toString() const;    // a string; empty otherwise
    QByteArray toBytes() const;  // bytes; empty otherwise
    const List& toList() const;
    const ValueMap& toMap() const;

    // Member of a map value; null when this is not a map or has no such key.
    const Value& operator[](const QString& key) const;

    friend bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

private:
    Storage storage_;
};

}  // namespace quilp
