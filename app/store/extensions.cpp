#include "store/extensions.h"

#include "common/errors.h"
#include "common/json.h"
#include "store/store.h"

#include <QCoroFuture>

#include <stdexcept>

namespace quilp {

namespace {

const QString kSettingKey = QStringLiteral("extensions.v1");
const QString kLegacySourceKey = QStringLiteral("translationSource");
const QString kTranslation = QStringLiteral("translation");

bool isExactly(const Json& object, const char* key, bool value) {
    if (!object.is_object()) {
        return false;
    }
    const auto member = object.find(key);
    return member != object.end() && member->is_boolean() && member->get<bool>() == value;
}

}  // namespace

const QList<ExtensionDefinition>& ExtensionController::definitions() {
    static const QList<ExtensionDefinition> modules{
        {QStringLiteral("translation"), QStringLiteral("翻译"),
         QStringLiteral("支持账号翻译、百度翻译和自定义大模型。")},
        {QStringLiteral("screenshot"), QStringLiteral("截图"),
         QStringLiteral("本地安装后可截图、离线识字，并将识别结果用于中英翻译。")},
        {QStringLiteral("notepad"), QStringLiteral("记事本"),
         QStringLiteral("快捷录入、自动保存、搜索、置顶和历史版本。")},
    };
    return modules;
}

const QStringList& ExtensionController::translationSources() {
    static const QStringList sources{QStringLiteral("official"), QStringLiteral("own"),
                                     QStringLiteral("baidu")};
    return sources;
}

ExtensionController::ExtensionController(std::shared_ptr<ClipStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

bool ExtensionController::installed(const QString& id) const {
    return installedModules_.value(id, false);
}

bool ExtensionController::enabled(const QString& id) const {
    return installed(id) && enabledModules_.value(id, false);
}

QCoro::Task<> ExtensionController::initialize() {
    const std::optional<QString> stored = co_await store_->setting(kSettingKey);
    if (!stored) {
        const std::optional<QString> legacy = co_await store_->setting(kLegacySourceKey);
        translationSource_ = legacy ? *legacy : QStringLiteral("official");
        Q_EMIT changed();
        co_return;
    }
    const Json value = decodeJson(stored->toUtf8());
    QMap<QString, bool> installedModules;
    QMap<QString, bool> enabledModules;
    for (const ExtensionDefinition& module : definitions()) {
        const std::string key = toJsonText(module.id);
        const Json member =
            value.is_object() && value.contains(key) ? value.at(key) : Json(nullptr);
        const bool isInstalled =
            isExactly(member, "installed", true) ||
            (module.id == kTranslation && !isExactly(member, "installed", false));
        installedModules.insert(module.id, isInstalled);
        enabledModules.insert(module.id, isInstalled && !isExactly(member, "enabled", false));
    }
    QString source = QStringLiteral("official");
    if (value.is_object() && value.contains("translationSource") &&
        value.at("translationSource").is_string()) {
        const QString candidate = fromJsonText(value.at("translationSource").get<std::string>());
        if (translationSources().contains(candidate)) {
            source = candidate;
        }
    }
    translationSource_ = source;
    installedModules_ = installedModules;
    enabledModules_ = enabledModules;
    Q_EMIT changed();
}

QCoro::Task<> ExtensionController::write(const QString& source,
                                         const QMap<QString, bool>& installedModules,
                                         const QMap<QString, bool>& enabledModules) {
    Json value = Json::object();
    value["translationSource"] = toJsonText(source);
    for (const ExtensionDefinition& module : definitions()) {
        const bool isInstalled = installedModules.value(module.id, false);
        Json member = Json::object();
        member["installed"] = isInstalled;
        member["enabled"] = isInstalled && enabledModules.value(module.id, false);
        value[toJsonText(module.id)] = member;
    }
    co_await store_->setSetting(kSettingKey, QString::fromUtf8(encodeJson(value)));
    translationSource_ = source;
    installedModules_ = installedModules;
    enabledModules_ = enabledModules;
    Q_EMIT changed();
}

QCoro::Task<> ExtensionController::setTranslationSource(QString source) {
    if (!translationSources().contains(source)) {
        throw MessageError(QStringLiteral("请选择有效的翻译来源"));
    }
    co_await write(source, installedModules_, enabledModules_);
}

QCoro::Task<> ExtensionController::setState(QString id, bool enabled, bool installed) {
    const bool known =
        std::any_of(definitions().begin(), definitions().end(),
                    [&id](const ExtensionDefinition& module) { return module.id == id; });
    if (!known) {
        throw std::invalid_argument("unknown optional module");
    }
    QMap<QString, bool> installedModules = installedModules_;
    QMap<QString, bool> enabledModules = enabledModules_;
    installedModules.insert(id, installed);
    enabledModules.insert(id, installed && enabled);
    co_await write(translationSource_, installedModules, enabledModules);
}

}  // namespace quilp
