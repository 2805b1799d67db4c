#pragma once

#include <QByteArray>
#include <QString>

namespace quilp::host {

// Reads the text in an encoded image. Called from worker threads, several at once; throws on any
// failure.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    virtual QString recognize(const QByteArray& encodedImage) const = 0;
};

}  // namespace quilp::host
