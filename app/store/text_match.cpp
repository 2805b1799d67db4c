#include "store/text_match.h"

#include <array>
#include <cstring>

namespace quilp {

namespace {

constexpr std::array<unsigned char, 256> kFold = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return table;
}();

unsigned char fold(char c) {
    return kFold[static_cast<unsigned char>(c)];
}

}  // namespace

FoldedNeedle::FoldedNeedle(const QByteArray& utf8) : needle_(utf8) {
    for (char& c : needle_) {
        c = static_cast<char>(fold(c));
    }
}

bool FoldedNeedle::foundIn(const char* text, qsizetype size) const {
    const qsizetype length = needle_.size();
    if (length == 0) {
        return true;
    }
    if (text == nullptr || size < length) {
        return false;
    }
    const char* needle = needle_.constData();
    const auto first = static_cast<unsigned char>(needle[0]);
    const bool letter = first >= 'a' && first <= 'z';
    const char* const last = text + (size - length);
    for (const char* at = text; at <= last; ++at) {
        if (!letter) {
            // No case to fold in the first byte: let memchr find the candidates.
            at = static_cast<const char*>(std::memchr(at, first, std::size_t(last - at) + 1));
            if (at == nullptr) {
                return false;
            }
        } else if (fold(*at) != first) {
            continue;
        }
        qsizetype i = 1;
        while (i < length && fold(at[i]) == static_cast<unsigned char>(needle[i])) {
            ++i;
        }
        if (i == length) {
            return true;
        }
    }
    return false;
}

}  // namespace quilp
