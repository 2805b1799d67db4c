#pragma once

#include <QByteArray>

namespace quilp {

// The list's match, instr(lower(text), lower(search)) > 0, without copying the text: a byte
// search that folds ASCII letters only, as SQLite's lower() does.
class FoldedNeedle {
public:
    explicit FoldedNeedle(const QByteArray& utf8);

    bool foundIn(const char* text, qsizetype size) const;
    const QByteArray& folded() const { return needle_; }

private:
    QByteArray needle_;
};

}  // namespace quilp
