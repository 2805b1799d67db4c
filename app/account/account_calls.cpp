// The account controller's calls beyond the session: the synchronised preferences, the startup
// report, the latest release and the account's translation.
#include "account/account.h"

#include "common/async.h"
#include "common/errors.h"
#include "common/json.h"
#include "store/translation_result.h"

#include <QPointer>
#include <QUrlQuery>

#include <cmath>

namespace quilp {

namespace {

const QString kNoImage = QStringLiteral("图片数据不可用");
const QString kImageTooLarge = QStringLiteral("图片超过 1 MB，请缩小后重试");
const QString kImageKind = QStringLiteral("账号翻译只支持 PNG 或 JPEG 图片");
const QString kNoTranslation = QStringLiteral("服务端未返回译文");

constexpr qint64 kMaxImageBytes = 1024 * 1024;

QString languageForService(const QString& code) {
    return code == QLatin1String("zh-CN") ? QStringLiteral("zh") : code;
}

}  // namespace

QCoro::Task<Json> AccountController::fetchPreferences() {
    co_return co_await _request("GET", QStringLiteral("/me/preferences"), RequestOptions());
}

QCoro::Task<Json> AccountController::savePreferences(qint64 version, Json data) {
    Json body;
    body["version"] = version;
    body["data"] = std::move(data);
    co_return co_await _request("PUT", QStringLiteral("/me/preferences"),
                                RequestOptions::withBody(body));
}

QCoro::Task<> AccountController::reportStartup(Json report) {
    RequestOptions options = RequestOptions::withBody(std::move(report));
    options.authenticated = signedIn();
    co_await _request("POST", QStringLiteral("/telemetry/startup"), std::move(options));
}

QCoro::Task<std::optional<Json>> AccountController::latestRelease(QString platform) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), platform);
    RequestOptions options = RequestOptions::anonymous(std::nullopt);
    options.query = query.toString(QUrl::FullyEncoded);
    const Json data = co_await _request("GET", QStringLiteral("/releases/latest"), options);
    if (!data.is_object()) {
        co_return std::nullopt;
    }
    co_return data;
}

QCoro::Task<TranslationResult> AccountController::translate(Clip clip, QString source,
                                                            QString target,
                                                            std::optional<QString> taskKey,
                                                            HttpClient* transport) {
    Json body;
    body["source_language"] = toJsonText(languageForService(source));
    body["target_language"] = toJsonText(languageForService(target));
    if (clip.kind == ClipKind::image) {
        if (!clip.image || clip.image->isEmpty()) {
            throw MessageError(kNoImage);
        }
        const QByteArray& image = *clip.image;
        if (image.size() > kMaxImageBytes) {
            throw MessageError(kImageTooLarge);
        }
        QString mime;
        if (image.size() >= 9 && quint8(image[0]) == 0x89 && quint8(image[1]) == 0x50) {
            mime = QStringLiteral("image/png");
        } else if (image.size() >= 4 && quint8(image[0]) == 0xFF && quint8(image[1]) == 0xD8) {
            mime = QStringLiteral("image/jpeg");
        } else {
            throw MessageError(kImageKind);
        }
        body["image"] =
            Json{{"mime_type", toJsonText(mime)}, {"data_base64", image.toBase64().toStdString()}};
    } else {
        body["text"] = toJsonText(clip.text);
    }
    const QString key = taskKey ? *taskKey : newTaskKey();
    QPointer<AccountController> self(this);
    RequestOptions options = RequestOptions::withBody(body);
    options.headers.append({QByteArrayLiteral("Idempotency-Key"), key.toUtf8()});
    options.transport = transport;
    const Json data = co_await _request("POST", QStringLiteral("/translate"), options);
    if (!data.is_object() || !data.contains("translation") || !data.at("translation").is_string() ||
        fromJsonText(data.at("translation").get<std::string>()).trimmed().isEmpty()) {
        throw MessageError(kNoTranslation);
    }
    if (self) {
        runDetached([self]() -> QCoro::Task<> {
            if (self) {
                co_await self->refresh();
            }
        });
    }
    TranslationResult result;
    result.translation = fromJsonText(data.at("translation").get<std::string>());
    if (data.contains("usage") && data.at("usage").is_object() &&
        data.at("usage").contains("total_tokens") &&
        data.at("usage").at("total_tokens").is_number()) {
        result.totalTokens =
            static_cast<qint64>(std::trunc(data.at("usage").at("total_tokens").get<double>()));
    }
    result.truncated = false;
    co_return result;
}

}  // namespace quilp
