/*
 * Runs the extension controller on a store in a temporary folder, to check how it reads stored
 * settings and how it saves changes. The tests put settings in place or change state through the
 * controller, then compare its answers with the JSON text under extensions.v1. The loaded helper
 * creates a controller and initializes it from the store before a test asks it for anything. Its
 * state in memory changes after a write has succeeded, so a failed write leaves it as it was.
 */
#include "store/extensions.h"

#include "common/errors.h"
#include "store/store.h"
#include "support/future.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::run;
using test::wait;

class ExtensionControllerTest : public ::testing::Test {
protected:
    ExtensionControllerTest()
        : store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite"))))) {}

    // Builds another controller on the same store, so a value it reports was read back from the
    // settings and not from the first controller's memory.
    std::unique_ptr<ExtensionController> loaded() {
        auto controller = std::make_unique<ExtensionController>(store_);
        run(controller->initialize());
        return controller;
    }
    void set(const QString& key, const QString& value) { wait(store_->setSetting(key, value)); }
    std::optional<QString> get(const QString& key) { return wait(store_->setting(key)); }

    // Declared before store_, whose initializer asks it for the path, and destroyed after it.
    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
};

TEST_F(ExtensionControllerTest, ReadsStoredStateWithItsDefaults) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        std::optional<QString> legacySource;
        QString source;
        QString enabled;  // enabled modules as "t s n" flags
    };
    // Without stored state translation is on and the other two are off. Once extensions.v1 names a
    // source the older key no longer counts: deepl falls back to official although the older key
    // says own. An installed module without an enabled flag is on, and the string yes does not
    // count as installed.
    const std::vector<Case> cases{
        {"nothing stored", std::nullopt, std::nullopt, "official", "100"},
        {"older source only", std::nullopt, QStringLiteral("baidu"), "baidu", "100"},
        {"empty members", R"({"translation":{},"notepad":{}})", std::nullopt, "official", "100"},
        {"unknown source", R"({"translationSource":"deepl"})", QStringLiteral("own"), "official",
         "100"},
        {"installed without enabled flag",
         R"({"translationSource":"own","translation":{"installed":false},"screenshot":{"installed":true},"notepad":{"installed":true,"enabled":false}})",
         std::nullopt, "own", "010"},
        {"enabled only when installed", R"({"screenshot":{"installed":"yes","enabled":true}})",
         std::nullopt, "official", "100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left, which would otherwise pass for stored state.
        wait(store_->exclusive([](SQLite::Database& db) { db.exec("DELETE FROM settings"); }));
        if (c.stored) {
            set(QStringLiteral("extensions.v1"), *c.stored);
        }
        if (c.legacySource) {
            set(QStringLiteral("translationSource"), *c.legacySource);
        }
        auto controller = loaded();
        EXPECT_EQ(controller->translationSource(), c.source);
        QString enabled;
        for (const char* id : {"translation", "screenshot", "notepad"}) {
            enabled += controller->enabled(QString::fromLatin1(id)) ? u'1' : u'0';
        }
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(get(QStringLiteral("extensions.v1")), c.stored);  // reading writes nothing
    }
}

TEST_F(ExtensionControllerTest, ChangesAreWrittenInOrderBeforeTheyApply) {
    auto controller = loaded();
    int notices = 0;
    QObject::connect(controller.get(), &ExtensionController::changed, [&] { ++notices; });

    run(controller->setState(QStringLiteral("notepad"), true, true));
    // The arguments are enabled, then installed, so translation stays installed but off.
    run(controller->setState(QStringLiteral("translation"), false, true));
    EXPECT_EQ(
        get(QStringLiteral("extensions.v1")),
        QStringLiteral(
            R"({"translationSource":"official","translation":{"installed":true,"enabled":false},"screenshot":{"installed":false,"enabled":false},"notepad":{"installed":true,"enabled":true}})"));
    EXPECT_EQ(controller->translationSource(), QStringLiteral("official"));

    // Uninstalling disables; installing again enables.
    run(controller->setState(QStringLiteral("notepad"), true, false));
    // The call asked for enabled, but a module that is not installed stays off.
    EXPECT_FALSE(controller->enabled(QStringLiteral("notepad")));
    run(controller->setState(QStringLiteral("notepad"), true, true));
    EXPECT_TRUE(controller->enabled(QStringLiteral("notepad")));
    EXPECT_EQ(notices, 4);

    try {
        run(controller->setTranslationSource(QStringLiteral("deepl")));
        ADD_FAILURE() << "an unknown provider must be refused";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请选择有效的翻译来源"));
    }
    run(controller->setTranslationSource(QStringLiteral("baidu")));
    EXPECT_EQ(loaded()->translationSource(), QStringLiteral("baidu"));
    EXPECT_TRUE(loaded()->enabled(QStringLiteral("notepad")));

    // A failed write changes nothing in memory.
    wait(store_->close());
    EXPECT_ANY_THROW(run(controller->setState(QStringLiteral("screenshot"), true, true)));
    EXPECT_FALSE(controller->installed(QStringLiteral("screenshot")));
    // Four state changes and the switch to baidu; the refused source and the failed write sent no
    // notice.
    EXPECT_EQ(notices, 5);
}

}  // namespace
}  // namespace quilp
