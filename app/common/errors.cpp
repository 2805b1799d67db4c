/*
 * Turns a caught failure into text by testing its dynamic type; the exception_ptr overloads
 * rethrow to reach the object, so the pointer must not be null.
 */
#include "errors.h"

namespace quilp {

QString userMessage(const std::exception& error, const QString& fallback) {
    // Also matches AccountApiException, which derives from MessageError.
    if (const auto* message = dynamic_cast<const MessageError*>(&error)) {
        return message->message();
    }
    return fallback;
}

QString userMessage(std::exception_ptr error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return userMessage(caught, fallback);
    } catch (...) {
        return fallback;
    }
}

QString describeError(const std::exception& error) {
    if (const auto* message = dynamic_cast<const MessageError*>(&error)) {
        return message->message();
    }
    if (const auto* file = dynamic_cast<const FileSystemError*>(&error)) {
        if (file->path().isEmpty()) {
            return file->message();
        }
        return file->message() + QStringLiteral("\n") + file->path();
    }
    // Leaves out the code that what() carries: "no_reply: no reply: x" becomes "no reply: x".
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
        return platform->message();
    }
    return QString::fromUtf8(error.what());
}

QString describeError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describeError(caught);
    } catch (...) {
        // What was thrown does not derive from std::exception, so it has no text to read.
        return QStringLiteral("unknown error");
    }
}

}  // namespace quilp
