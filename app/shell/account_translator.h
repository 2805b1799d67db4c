#pragma once

#include "translation/translation_dialog.h"

namespace quilp {

class AccountController;

// The "official" provider: the dialog's account translation through the account controller of
// this process, with the session that controller read from the protected store.
class AccountControllerTranslator : public AccountTranslator {
public:
    explicit AccountControllerTranslator(AccountController& account) : account_(account) {}

    QString newTaskKey() override;
    QCoro::Task<TranslationResult> translate(Clip input, QString source, QString target,
                                             QString taskKey,
                                             std::shared_ptr<HttpClient> transport) override;

private:
    AccountController& account_;
};

}  // namespace quilp
