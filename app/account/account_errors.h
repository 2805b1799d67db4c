#pragma once

#include <QString>

namespace quilp {

// What the user reads for an error answer of the account service. A code we know gets its own
// Chinese sentence; any other keeps the service's text as a detail line under a sentence chosen by
// the HTTP status, since the service's words may be in any language.
QString accountErrorText(int status, const QString& code, const QString& serviceMessage);

// What an error answer without a message of its own says.
inline const QString kAccountIncomplete = QStringLiteral("账号操作未完成");

}  // namespace quilp
