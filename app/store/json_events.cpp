/*
 * Turns JSON bytes into `JsonEvents` calls through either of two parsers, and measures strings in
 * raw JSON without parsing it. `readJsonFast` runs RapidJSON with `FastHandler`, whose callbacks
 * can stop the parse by returning false; `readJsonExactly` runs the nlohmann parser with
 * `ExactHandler`, which throws on a syntax fault. Both adapters pass events on at once, so a
 * receiver may already hold part of a text that the fast reader gives up on and must be reset
 * before the exact reader starts. The SIMD macros must be defined before the RapidJSON header,
 * which reads them.
 */
#include "store/json_events.h"

#include "common/errors.h"
#include "common/json.h"

#include <algorithm>
#include <cstring>
#include <string>

// The aligned 16-byte loads of the SIMD scan may read past the end of the buffer within its last
// block, which address sanitizers report.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILP_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUILP_ADDRESS_SANITIZER)
#elif defined(__SSE4_2__)
#define RAPIDJSON_SSE42
#elif defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

namespace quilp {

namespace {

// Strict UTF-8 as RFC 3629 defines it: no overlong forms, surrogates or code points past
// U+10FFFF.
bool isUtf8(std::string_view text) {
    // Unsigned, because plain `char` may be signed and bytes from 0x80 up would then compare as
    // negative.
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = byte + text.size();
    while (byte < end) {
        // ASCII eight bytes at a time: base64 and most text is nothing else.
        while (end - byte >= 8) {
            std::uint64_t word = 0;
            // Copied because the text need not be aligned for a 64-bit load. Byte order does not
            // matter, as the mask is the same for each byte.
            std::memcpy(&word, byte, 8);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            byte += 8;
        }
        if (byte == end) {
            break;
        }
        const unsigned char lead = *byte;
        if (lead < 0x80) {
            ++byte;
            continue;
        }
        int extra = 0;
        // These bounds apply to the second byte only; the remaining ones always span 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong forms, so they end in the last branch, together
        // with continuation bytes that have no lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            // E0 9F BF would encode U+07FF, which fits in two bytes, and ED A0 80 would be the
            // surrogate U+D800; both fail on the second byte.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            // F0 8F BF BF would be an overlong U+FFFF, and F4 90 80 80 would be U+110000, one past
            // the last code point.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length test comes first so that no byte past the end is read: a three-byte form with
        // two bytes left gives 2 <= 2 and is refused.
        if (end - byte <= extra || byte[1] < low || byte[1] > high) {
            return false;
        }
        for (int i = 2; i <= extra; ++i) {
            if (byte[i] < 0x80 || byte[i] > 0xBF) {
                return false;
            }
        }
        byte += extra + 1;
    }
    return true;
}

// Adapts RapidJSON's callbacks. A false return ends the parse with an error, which `readJsonFast`
// reports as false.
class FastHandler {
public:
    FastHandler(JsonEvents& events, bool checkText) : events_(events), checkText_(checkText) {}

    bool Null() {
        events_.null();
        return true;
    }
    bool Bool(bool value) {
        events_.boolean(value);
        return true;
    }
    bool Int(int value) {
        events_.integer(value);
        return true;
    }
    // Non-negative integers arrive unsigned and negative ones signed, in the narrowest width that
    // fits: 5 comes here, -5 to `Int` and 5000000000 to `Uint64`.
    bool Uint(unsigned value) {
        events_.unsignedInteger(value);
        return true;
    }
    bool Int64(std::int64_t value) {
        events_.integer(value);
        return true;
    }
    bool Uint64(std::uint64_t value) {
        events_.unsignedInteger(value);
        return true;
    }
    bool Double(double value) {
        events_.floating(value);
        return true;
    }
    // RapidJSON calls this only when told to deliver numbers as text, which `readJsonFast` does
    // not do.
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        if (checkText_ && !isUtf8(view)) {
            return false;
        }
        events_.string(view);
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view view(text, length);
        if (checkText_ && !isUtf8(view)) {
            return false;
        }
        events_.key(view);
        return true;
    }
    bool StartObject() {
        events_.startObject();
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        events_.endObject();
        return true;
    }
    bool StartArray() {
        events_.startArray();
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        events_.endArray();
        return true;
    }

private:
    JsonEvents& events_;
    bool checkText_;
};

class ExactHandler {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit ExactHandler(JsonEvents& events) : events_(events) {}

    bool null() {
        events_.null();
        return true;
    }
    bool boolean(bool value) {
        events_.boolean(value);
        return true;
    }
    bool number_integer(number_integer_t value) {
        events_.integer(value);
        return true;
    }
    bool number_unsigned(number_unsigned_t value) {
        events_.unsignedInteger(value);
        return true;
    }
    bool number_float(number_float_t value, const string_t&) {
        events_.floating(value);
        return true;
    }
    bool string(string_t& value) {
        events_.string(value);
        return true;
    }
    // JSON text has no binary values; the parser's interface requires the method all the same.
    bool binary(binary_t&) {
        events_.null();
        return true;
    }
    bool key(string_t& name) {
        events_.key(name);
        return true;
    }
    bool start_object(std::size_t) {
        events_.startObject();
        return true;
    }
    bool end_object() {
        events_.endObject();
        return true;
    }
    bool start_array(std::size_t) {
        events_.startArray();
        return true;
    }
    bool end_array() {
        events_.endArray();
        return true;
    }
    // Throws instead of returning false, so a syntax fault leaves `sax_parse` as an exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw MessageError(QString::fromUtf8(error.what()));
    }

private:
    JsonEvents& events_;
};

}  // namespace

// The stream given to RapidJSON carries no length and ends at the first NUL: `{}` followed by a
// NUL and further bytes would pass as complete. Without `checkText`, the caller relies on an
// earlier checked read of the same bytes.
bool readJsonFast(const QByteArray& bytes, JsonEvents& events, bool checkText) {
    // The fast lexer stops at a NUL byte, which valid JSON never holds outside a string.
    if (checkText &&
        std::memchr(bytes.constData(), 0, static_cast<std::size_t>(bytes.size())) != nullptr) {
        return false;
    }
    // Bytes that only point at someone else's memory (capacity 0) need not end in a NUL.
    QByteArray terminated = bytes;
    if (terminated.capacity() == 0 && !terminated.isEmpty()) {
        // Makes an owned copy, which QByteArray ends with a NUL. In the other cases `terminated`
        // merely shares the caller's data.
        terminated.detach();
    }
    FastHandler handler(events, checkText);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(terminated.constData());
    // Iterative: a deeply nested text cannot exhaust the thread's stack.
    return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
}

bool hasStringLongerThan(const QByteArray& bytes, std::int64_t limit) {
    const char* at = bytes.constData();
    const char* const end = at + bytes.size();
    // Reads exactly four digits, or gives -1 at the first that is not hexadecimal. The caller must
    // make sure that four bytes are there.
    const auto hex = [](const char* digits) {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = digits[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        return value;
    };
    while (at < end) {
        // Outside strings, valid JSON holds no quotes, so the next one opens a string or a key.
        const auto* open = static_cast<const char*>(std::memchr(at, '"', std::size_t(end - at)));
        if (open == nullptr) {
            return false;
        }
        std::int64_t length = 0;
        at = open + 1;
        for (;;) {
            const auto* quote =
                static_cast<const char*>(std::memchr(at, '"', std::size_t(end - at)));
            // The quote found may itself be escaped. It counts as the end only when no backslash
            // is left before it; otherwise the escape is consumed and the quote searched for
            // again.
            const char* stop = quote == nullptr ? end : quote;
            const auto* escape =
                static_cast<const char*>(std::memchr(at, '\\', std::size_t(stop - at)));
            if (escape == nullptr) {
                length += stop - at;
                if (length > limit) {
                    return true;
                }
                // The string never closes, and what there was of it stayed within the limit.
                if (quote == nullptr) {
                    return false;
                }
                at = quote + 1;
                break;
            }
            length += escape - at;
            const int unit = end - escape >= 6 && escape[1] == 'u' ? hex(escape + 2) : -1;
            if (unit >= 0xD800 && unit < 0xDC00 && end - escape >= 12 && escape[6] == '\\' &&
                escape[7] == 'u' && hex(escape + 8) >= 0xDC00 && hex(escape + 8) < 0xE000) {
                length += 4;  // a surrogate pair: one character outside the BMP
                at = escape + 12;
            } else if (unit >= 0) {
                length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
                at = escape + 6;
            } else {
                length += 1;
                // A backslash as the very last byte would otherwise move `at` past the end and
                // make the next search length negative.
                at = std::min(escape + 2, end);
            }
            if (length > limit) {
                return true;
            }
        }
    }
    return false;
}

void readJsonExactly(const QByteArray& bytes, JsonEvents& events) {
    ExactHandler handler(events);
    // The result needs no check: the handler's callbacks return true, and a syntax fault throws.
    Json::sax_parse(bytes.begin(), bytes.end(), &handler);
}

}  // namespace quilp
