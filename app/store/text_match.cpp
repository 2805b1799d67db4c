#include "store/text_match.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quilp {

namespace {

bool isLowerLetter(unsigned char c) {
    return c >= 'a' && c <= 'z';
}

}  // namespace

FoldedNeedle::FoldedNeedle(const QByteArray& utf8) : needle_(utf8), mask_(utf8.size(), '\0') {
    for (qsizetype i = 0; i < needle_.size(); ++i) {
        auto c = static_cast<unsigned char>(needle_[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
        }
        needle_[i] = static_cast<char>(c);
        mask_[i] = isLowerLetter(c) ? '\x20' : '\0';
    }
}

bool FoldedNeedle::matchesAt(const char* at) const {
    const char* needle = needle_.constData();
    const char* mask = mask_.constData();
    const qsizetype length = needle_.size();
    for (qsizetype i = 0; i < length; ++i) {
        if ((at[i] | mask[i]) != needle[i]) {
            return false;
        }
    }
    return true;
}

bool FoldedNeedle::foundIn(const char* text, qsizetype size) const {
    const qsizetype length = needle_.size();
    if (length == 0) {
        return true;
    }
    if (text == nullptr || size < length) {
        return false;
    }
    const char* const last = text + (size - length);
    const char* at = text;
#if defined(__SSE2__)
    // Sixteen places at a time: those where the needle's first two bytes match are checked in
    // full. The loads stay inside the text: the second one ends at at + 16 + second <= size.
    const qsizetype second = length > 1 ? 1 : 0;
    const __m128i first = _mm_set1_epi8(needle_[0]);
    const __m128i firstMask = _mm_set1_epi8(mask_[0]);
    const __m128i next = _mm_set1_epi8(needle_[second]);
    const __m128i nextMask = _mm_set1_epi8(mask_[second]);
    const auto block = [&](const char* from) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + second));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(here, firstMask), first),
                                           _mm_cmpeq_epi8(_mm_or_si128(after, nextMask), next));
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(both)); bits != 0;
             bits &= bits - 1) {
            if (matchesAt(from + std::countr_zero(bits))) {
                return true;
            }
        }
        return false;
    };
    if (last - text >= 15) {
        for (; at + 15 <= last; at += 16) {
            if (block(at)) {
                return true;
            }
        }
        // The places left over: one more block that ends at the last place, partly over
        // places already checked.
        return at <= last && block(last - 15);
    }
#endif
    for (; at <= last; ++at) {
        if (matchesAt(at)) {
            return true;
        }
    }
    return false;
}

}  // namespace quilp
