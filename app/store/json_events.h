#pragma once

#include <QByteArray>

#include <cstdint>
#include <string_view>

namespace quilp {

// The events of one JSON text, in document order. Strings are valid UTF-8 and only live for the
// call.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void unsignedInteger(std::uint64_t value) = 0;
    virtual void floating(double value) = 0;
    virtual void string(std::string_view value) = 0;
    virtual void key(std::string_view name) = 0;
    virtual void startObject() = 0;
    virtual void endObject() = 0;
    virtual void startArray() = 0;
    virtual void endArray() = 0;
};

// Reads bytes with a fast SIMD lexer. Returns false, part way through, for any text the fast
// lexer does not take exactly as readJsonExactly would; readJsonExactly then gives the verdict.
// checkText validates the UTF-8 of every string and key and looks for NUL bytes: needed on the
// first read of a text only.
bool readJsonFast(const QByteArray& bytes, JsonEvents& events, bool checkText);

// Reads bytes with the JSON library every other part of Quilp uses; a syntax fault throws a
// MessageError with that library's description.
void readJsonExactly(const QByteArray& bytes, JsonEvents& events);

// Whether a string or key of the JSON text decodes to more than `limit` bytes. Judged on the raw
// text before a parser copies anything, so a file holding one huge string is refused with no
// memory beyond its own bytes. Meant for valid JSON; any other text is the parsers' to refuse.
bool hasStringLongerThan(const QByteArray& bytes, std::int64_t limit);

}  // namespace quilp
