/*
 * Converts between JSON values, bytes and QString, reporting faults in incoming data as
 * MessageError.
 */
#include "json.h"

#include "errors.h"

#include <QStringDecoder>

namespace quilp {

QByteArray encodeJson(const Json& value) {
    // Indent -1 gives the single-line form; strict makes dump throw the JSON library's own
    // exception when a string holds invalid UTF-8.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Json decodeJson(const QByteArray& bytes) {
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& error) {
        throw MessageError(QString::fromUtf8(error.what()));
    }
}

QString decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw MessageError(QStringLiteral("Invalid UTF-8 data"));
    }
    return text;
}

}  // namespace quilp
