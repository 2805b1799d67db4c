/*
 * Passes a translation job to a separate window process and keeps an existing provider setup
 * selected. launchTranslationWindow() encodes a request as JSON into a hand-off folder and starts
 * the child with the flag and the file's path; take() rebuilds the request from such a file.
 * encode() and take() must therefore agree on the member names and on which members may be left
 * out. migrateTranslationSource() is independent of both and shares no state with them.
 */
#include "translation_window.h"

#include "translation/translation_config.h"

#include "common/async.h"
#include "common/errors.h"
#include "common/handoff.h"
#include "common/json.h"
#include "common/secret_store.h"
#include "store/store.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace quilp {

namespace {

const QString kFlag = QStringLiteral("--translation-window");

// A missing member and a null one both give nullopt, while a value that is not a string throws:
// {"text": null} reads like {}, but {"text": 5} is refused.
std::optional<QString> optionalMember(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw MessageError(QStringLiteral("翻译请求格式无效"));
    }
    return fromJsonText(it->get<std::string>());
}

}  // namespace

TranslationRequest TranslationRequest::take(const QString& path) {
    const Json value = decodeJson(takeHandoffFile(path));
    if (!value.is_object()) {
        throw MessageError(QStringLiteral("翻译请求格式无效"));
    }
    TranslationRequest request;
    const std::optional<QString> database = optionalMember(value, "database");
    const std::optional<QString> id = optionalMember(value, "id");
    // Only these two must be present and non-empty; an empty "text" passes and stays distinct from
    // an absent one.
    if (!database || database->isEmpty() || !id || id->isEmpty()) {
        throw MessageError(QStringLiteral("翻译请求格式无效"));
    }
    request.database = *database;
    request.id = *id;
    request.text = optionalMember(value, "text");
    request.source = optionalMember(value, "source");
    return request;
}

QByteArray TranslationRequest::encode() const {
    Json object = Json::object();
    object["database"] = toJsonText(database);
    object["id"] = toJsonText(id);
    if (text) {
        object["text"] = toJsonText(*text);
    }
    if (source) {
        object["source"] = toJsonText(*source);
    }
    return encodeJson(object);
}

QString TranslationRequest::windowTitle() const {
    // An absent source compares unequal to the string, so it takes the plain title.
    return source == QStringLiteral("screenshot") ? QStringLiteral("Quilp · 截图翻译")
                                                  : QStringLiteral("Quilp · 翻译");
}

void launchTranslationWindow(const TranslationRequest& request) {
    const QString folder = writeHandoffFolder(QStringLiteral("quilp-translation-"),
                                              {{QStringLiteral("request.json"), request.encode()}});
    startHandoffChild(kFlag, QDir(folder).filePath(QStringLiteral("request.json")));
}

void translateScreenshotRequest(const ClipStore& store, const QString& id, const QString& text) {
    launchTranslationWindow(
        {store.databasePath(), id, text.trimmed(), QStringLiteral("screenshot")});
}

// Both pointers come by value so that the coroutine owns them across its suspensions; references
// could dangle once the caller has moved on.
QCoro::Task<> migrateTranslationSource(std::shared_ptr<ClipStore> store,
                                       std::shared_ptr<SecretStore> secrets) {
    try {
        if ((co_await store->setting(QStringLiteral("extensions.v1"))) ||
            (co_await store->setting(QStringLiteral("translationSource")))) {
            co_return;
        }
        TranslationSettings settings(std::move(secrets));
        const TranslationConfig config = co_await settings.load();
        if (!config.token.isEmpty() || config.isLocal()) {
            co_await store->setSetting(QStringLiteral("translationSource"), QStringLiteral("own"));
        }
    } catch (...) {
        // An unreadable store or configuration leaves the provider choice as it was.
    }
}

}  // namespace quilp
