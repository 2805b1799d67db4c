#include "account/account_errors.h"

#include <QHash>

namespace quilp {

namespace {

// The codes the account service names in its error answers. The translation codes
// (PROVIDER_NOT_CONFIGURED, QUOTA_EXHAUSTED, REQUEST_IN_PROGRESS) are the translation dialog's to
// word, since it offers the other providers.
const QHash<QString, QString>& knownCodes() {
    static const QHash<QString, QString> table{
        {QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("邮箱或密码不正确，请重新输入")},
        {QStringLiteral("INVALID_PASSWORD"), QStringLiteral("当前密码不正确，请重新输入")},
        {QStringLiteral("EMAIL_TAKEN"), QStringLiteral("该邮箱已注册，请直接登录或换一个邮箱")},
        {QStringLiteral("INVALID_RESET_TOKEN"), QStringLiteral("恢复码无效或已过期，请重新获取")},
        {QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已失效，请重新登录")},
        {QStringLiteral("RATE_LIMITED"), QStringLiteral("操作过于频繁，请稍后重试")},
        {QStringLiteral("UNAVAILABLE"), QStringLiteral("账号服务暂时不可用，请稍后重试")},
        {QStringLiteral("BAD_REQUEST"), QStringLiteral("账号服务无法处理这次请求，请检查填写内容")},
        {QStringLiteral("NOT_FOUND"), QStringLiteral("账号服务没有找到所请求的内容")},
        {QStringLiteral("VERSION_CONFLICT"), QStringLiteral("偏好设置已在别处更新，请稍后重试")},
        {QStringLiteral("IDEMPOTENCY_KEY_REQUIRED"),
         QStringLiteral("翻译请求缺少任务标识，请重试")},
    };
    return table;
}

}  // namespace

QString accountErrorText(int status, const QString& code, const QString& serviceMessage) {
    if (const auto known = knownCodes().constFind(code); known != knownCodes().constEnd()) {
        return *known;
    }
    const bool said = !serviceMessage.trimmed().isEmpty() && serviceMessage != kAccountIncomplete;
    QString sentence = said ? QStringLiteral("账号服务未接受这次操作") : kAccountIncomplete;
    if (status == 429) {
        sentence = knownCodes().value(QStringLiteral("RATE_LIMITED"));
    } else if (status >= 500) {
        sentence = knownCodes().value(QStringLiteral("UNAVAILABLE"));
    }
    return said ? sentence + QLatin1Char('\n') + serviceMessage : sentence;
}

}  // namespace quilp
