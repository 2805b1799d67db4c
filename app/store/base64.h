#pragma once

#include <QByteArray>

#include <optional>
#include <string_view>

namespace quilp {

// Strict Base64 (standard alphabet) as QByteArray::fromBase64Encoding with
// AbortOnBase64DecodingErrors decodes it; none when that refuses the text.
std::optional<QByteArray> decodeBase64(std::string_view text);

}  // namespace quilp
