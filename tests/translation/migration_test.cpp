/*
 * Runs migrateTranslationSource on a new store for each row of a table and checks which
 * translation source is stored afterwards. A row may preset the extensions and source settings and
 * place an encoded configuration in a fake secret store, whose reads can be made to fail. In these
 * cases the source becomes "own" when the configuration has a token or a local endpoint and
 * neither setting exists; otherwise it stays as it was.
 */
#include "store/store.h"
#include "support/fake_secret_store.h"
#include "support/future.h"
#include "support/temp_folder.h"
#include "translation/translation_config.h"
#include "translation/translation_window.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

TEST(TranslationSourceMigrationTest, KeepsUsersOfTheirOwnModelOnIt) {
    struct Case {
        const char* name;
        std::optional<QString> extensions;
        std::optional<QString> source;
        std::optional<QString> endpoint;  // none: nothing stored
        QString token;
        bool unreadable;
        std::optional<QString> expected;
    };
    const QString own = QStringLiteral("own");
    // An expected value of none means the setting is still absent. The last row has a local
    // endpoint, which alone would give "own", so its result comes from the failing read.
    const Case cases[] = {
        {"token set",
         {},
         {},
         QStringLiteral("https://api.example.com/v1"),
         QStringLiteral("sk"),
         false,
         own},
        {"local endpoint", {}, {}, QStringLiteral("http://localhost:11434"), {}, false, own},
        {"remote without token",
         {},
         {},
         QStringLiteral("https://api.example.com/v1"),
         {},
         false,
         std::nullopt},
        {"nothing stored", {}, {}, std::nullopt, {}, false, std::nullopt},
        {"modules already stored",
         QStringLiteral("{}"),
         {},
         QStringLiteral("http://localhost"),
         QStringLiteral("sk"),
         false,
         std::nullopt},
        {"source already chosen",
         {},
         QStringLiteral("baidu"),
         QStringLiteral("http://localhost"),
         QStringLiteral("sk"),
         false,
         QStringLiteral("baidu")},
        {"store unreadable", {}, {}, QStringLiteral("http://localhost"), {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps settings from carrying over into the next one.
        test::TempFolder folder;
        auto store = test::wait(ClipStore::open(folder.file(QStringLiteral("m.sqlite"))));
        if (c.extensions) {
            test::wait(store->setSetting(QStringLiteral("extensions.v1"), *c.extensions));
        }
        if (c.source) {
            test::wait(store->setSetting(QStringLiteral("translationSource"), *c.source));
        }
        auto secrets = std::make_shared<test::FakeSecretStore>();
        if (c.endpoint) {
            TranslationConfig config = TranslationConfig::defaults();
            config.endpoint = *c.endpoint;
            config.token = c.token;
            secrets->values.insert(TranslationConfig::kStoreKey, config.encode());
        }
        secrets->failReads = c.unreadable;
        test::run(migrateTranslationSource(store, secrets));
        EXPECT_EQ(test::wait(store->setting(QStringLiteral("translationSource"))), c.expected);
        // Closed before the folder, declared earlier in the loop body, is destroyed and removes
        // the database file.
        test::wait(store->close());
    }
}

}  // namespace
}  // namespace quilp
