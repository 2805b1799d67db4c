// Feeds arbitrary text to the Base64 decoder and compares it with Qt's strict decoding, which
// it must equal: the same bytes, or a refusal where Qt refuses.
#include "store/base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<QByteArray> ours = quilp::decodeBase64(text);
    const QByteArray::FromBase64Result qts = QByteArray::fromBase64Encoding(
        QByteArray(text.data(), qsizetype(text.size())), QByteArray::AbortOnBase64DecodingErrors);
    if (ours.has_value() != bool(qts) || (ours && *ours != *qts)) {
        std::abort();
    }
    return 0;
}
