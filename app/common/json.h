#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace quilp {

// Every JSON the system writes keeps its members in insertion order.
using Json = nlohmann::ordered_json;

// Compact form, non-ASCII written as raw UTF-8.
QByteArray encodeJson(const Json& value);

// Parses UTF-8 JSON; a fault becomes a MessageError with the decoder's description.
Json decodeJson(const QByteArray& bytes);

// Strict UTF-8 decoding; a fault becomes a MessageError.
QString decodeUtf8(const QByteArray& bytes);

inline std::string toJsonText(const QString& text) {
    return text.toStdString();
}
inline QString fromJsonText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace quilp
