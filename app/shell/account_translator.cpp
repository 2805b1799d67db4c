#include "shell/account_translator.h"

#include "account/account.h"
#include "translation/translation.h"

namespace quilp {

QString AccountControllerTranslator::newTaskKey() {
    return AccountController::newTaskKey();
}

QCoro::Task<TranslationResult> AccountControllerTranslator::translate(
    Clip input, QString source, QString target, QString taskKey,
    std::shared_ptr<HttpClient> transport) {
    // The coroutine holds the transport, so a force-close by the dialog finds it alive.
    co_return co_await account_.translate(std::move(input), std::move(source), std::move(target),
                                          std::move(taskKey), transport.get());
}

}  // namespace quilp
