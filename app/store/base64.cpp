/*
 * Turns Base64 text into bytes in two stages. A table-driven decoder handles the well-formed shape
 * and gives up at the first thing it does not expect. Whatever it declines goes to Qt's decoder,
 * which has the final word, so a none from the first stage is not yet an error.
 */
#include "store/base64.h"

#include <array>
#include <cstdint>

namespace quilp {

namespace {

// Filled at compile time. The entries are signed so that -1 can mark each byte outside the
// alphabet, '=' included.
constexpr std::array<std::int16_t, 256> kDigits = [] {
    std::array<std::int16_t, 256> digits{};
    digits.fill(-1);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        digits[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int16_t>(i);
    }
    return digits;
}();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
std::int32_t digit(char c) {
    return kDigits[static_cast<unsigned char>(c)];
}

// Groups of four digits, the last one with one or two '=' at most; none for anything else.
std::optional<QByteArray> decodeCanonical(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    // Three bytes per group less the padding: 8 characters ending in "==" give 8 / 4 * 3 - 2 = 4.
    // Empty text yields an empty array, not none.
    QByteArray out(static_cast<qsizetype>(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    auto* write = reinterpret_cast<unsigned char*>(out.data());
    // A padded group stays out of the loop, where its '=' would read as -1.
    const std::size_t full = padding > 0 ? text.size() - 4 : text.size();
    const char* read = text.data();
    for (std::size_t i = 0; i < full; i += 4, read += 4) {
        const std::int32_t value =
            digit(read[0]) << 18 | digit(read[1]) << 12 | digit(read[2]) << 6 | digit(read[3]);
        // A negative digit sets the sign bit of the whole group.
        if (value < 0) {
            return std::nullopt;
        }
        write[0] = static_cast<unsigned char>(value >> 16);
        write[1] = static_cast<unsigned char>(value >> 8);
        write[2] = static_cast<unsigned char>(value);
        write += 3;
    }
    if (padding > 0) {
        const std::int32_t a = digit(read[0]);
        const std::int32_t b = digit(read[1]);
        const std::int32_t c = padding == 1 ? digit(read[2]) : 0;
        if (a < 0 || b < 0 || c < 0) {
            return std::nullopt;
        }
        // "TWE=" has the digits 19, 22 and 4, so value is 0x4D6100 and the bytes written are 0x4D
        // and 0x61.
        const std::int32_t value = a << 18 | b << 12 | c << 6;
        write[0] = static_cast<unsigned char>(value >> 16);
        if (padding == 1) {
            write[1] = static_cast<unsigned char>(value >> 8);
        }
    }
    return out;
}

}  // namespace

std::optional<QByteArray> decodeBase64(std::string_view text) {
    if (auto fast = decodeCanonical(text)) {
        return fast;
    }
    // Qt's decoder also takes forms the fast one leaves to it, such as a missing padding.
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

}  // namespace quilp
