#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace quilp {

// A failure the user is meant to read: its message is shown unchanged.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// A failed file operation: the message and the path it concerns.
class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const QString& message, const QString& path)
        : std::runtime_error(message.toStdString()), message_(message), path_(path) {}
    const QString& message() const { return message_; }
    const QString& path() const { return path_; }

private:
    QString message_;
    QString path_;
};

// An error answered by the desktop host: a snake_case code and a message.
class PlatformError : public std::runtime_error {
public:
    PlatformError(const QString& code, const QString& message)
        : std::runtime_error(QString(code + QStringLiteral(": ") + message).toStdString())
        , code_(code)
        , message_(message) {}
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

private:
    QString code_;
    QString message_;
};

// A failure answered by the account service. The shown message is the program's own sentence for
// the code; the service's words stay in serviceMessage (the shown text when none is given).
class AccountApiException : public MessageError {
public:
    AccountApiException(const QString& message, int status, const QString& code,
                        const QString& serviceMessage = {})
        : MessageError(message)
        , status_(status)
        , code_(code)
        , serviceMessage_(serviceMessage.isNull() ? message : serviceMessage) {}
    int status() const { return status_; }
    const QString& code() const { return code_; }
    const QString& serviceMessage() const { return serviceMessage_; }

private:
    int status_;
    QString code_;
    QString serviceMessage_;
};

// The text a screen shows for a caught failure: a MessageError's own text, else the fallback.
QString userMessage(const std::exception& error, const QString& fallback);
QString userMessage(std::exception_ptr error, const QString& fallback);

// The full description of any failure, for places that show the error's own text.
QString describeError(const std::exception& error);
QString describeError(std::exception_ptr error);

}  // namespace quilp
