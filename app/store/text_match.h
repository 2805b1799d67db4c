#pragma once

#include <QByteArray>

#include <array>

namespace quilp {

// The list's match, instr(lower(text), lower(search)) > 0, without copying the text: a byte
// search that folds ASCII letters only, as SQLite's lower() does.
class FoldedNeedle {
public:
    explicit FoldedNeedle(const QByteArray& utf8);

    bool foundIn(const char* text, qsizetype size) const;
    const QByteArray& folded() const { return needle_; }

private:
    bool matchesAt(const char* at) const;

    QByteArray needle_;
    // A byte c matches needle byte i when (c | mask_[i]) == needle_[i]: the mask is 0x20 for a
    // letter (its two cases differ in that bit only) and 0 for anything else.
    QByteArray mask_;
};

}  // namespace quilp
