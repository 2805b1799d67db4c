// What the library page does for translation in the main process: a record handed to a
// translation window process (here this test binary, which answers the request as that process
// would be started) counts one "translation" use, and the first start keeps users of their own
// model on it. The page runs on a protected store in memory.
#include "library/library_page.h"

#include "account/account_hub.h"
#include "common/handoff.h"
#include "store/extensions.h"
#include "translation/translation_config.h"
#include "translation/translation_window.h"

#include "library/page_fixture.h"
#include "support/gui_tests.h"
#include "support/private_profile.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
const char* const kChildLog = "QUILP_TEST_CHILD_LOG";
}  // namespace

namespace quilp {
namespace {

using test::wait;

class PageTranslationTest : public test::PageFixture {
protected:
    PageTranslationTest() {
        log_ = folder_.file(QStringLiteral("child.json"));
        environment_.set(kChildLog, log_);
    }

    std::optional<QString> setting(const QString& key) { return wait(store_->setting(key)); }
    bool childStarted() const { return QFile::exists(log_); }

    test::ScopedEnvironment environment_;
    QString log_;
};

TEST_F(PageTranslationTest, TranslatingARecordCountsOneUseAndHandsItToAWindowProcess) {
    const QString id = wait(store_->save(std::nullopt, QStringLiteral("Good morning")));
    const QString gone = wait(store_->save(std::nullopt, QStringLiteral("soon deleted")));
    start();
    QSignalSpy messages(page_, &LibraryPage::messageShown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page_->clips().size() == 2; }, 30000));

    // A record deleted meanwhile: nothing counted, nothing started, the page says so.
    const auto clipWithId = [&](const QString& wanted) {
        return *std::find_if(page_->clips().begin(), page_->clips().end(),
                             [&](const Clip& clip) { return clip.id == wanted; });
    };
    const Clip stale = clipWithId(gone);
    wait(store_->modify(gone, true, std::nullopt));
    test::run(main_->translateClip(stale));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(),
              QStringLiteral("无法打开翻译，请检查记录或 API 设置"));
    EXPECT_FALSE(childStarted());

    for (int use = 1; use <= 2; ++use) {
        SCOPED_TRACE(use);
        QFile::remove(log_);
        test::run(main_->translateClip(clipWithId(id)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return childStarted(); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return setting(QStringLiteral("usage.counters.v1")) ==
                       QStringLiteral(R"({"translation":%1})").arg(use);
            },
            30000));
    }
    QFile file(log_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const TranslationRequest handed{store_->databasePath(), id, std::nullopt, std::nullopt};
    EXPECT_EQ(file.readAll(), handed.encode());
    EXPECT_FALSE(window_.visible) << "the window hides for the translation window";
}

struct MigrationCase {
    const char* name;
    QString endpoint;
    QString token;
    std::optional<QString> extensions;
    std::optional<QString> source;  // "translationSource" after the start
};

void PrintTo(const MigrationCase& c, std::ostream* out) {
    *out << c.name;
}

class FirstStartTest : public PageTranslationTest,
                       public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(FirstStartTest, KeepsUsersOfTheirOwnModelOnIt) {
    const MigrationCase& c = GetParam();
    if (c.extensions) {
        wait(store_->setSetting(QStringLiteral("extensions.v1"), *c.extensions));
    }
    TranslationConfig config = TranslationConfig::defaults();
    config.endpoint = c.endpoint;
    config.token = c.token;
    secrets_->values.insert(TranslationConfig::kStoreKey, config.encode());
    start();
    // The extension controller reads the provider after the migration.
    test::run(main_->accountHub().waitInitialized());
    EXPECT_EQ(setting(QStringLiteral("translationSource")), c.source);
    EXPECT_EQ(main_->extensions().translationSource(),
              c.extensions ? QStringLiteral("baidu") : c.source.value_or("official"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstStartTest,
    ::testing::Values(
        MigrationCase{"token_set", QStringLiteral("https://api.openai.com/v1"),
                      QStringLiteral("sk-1"), std::nullopt, QStringLiteral("own")},
        MigrationCase{"local_endpoint", QStringLiteral("http://127.0.0.1:11434/v1"), QString(),
                      std::nullopt, QStringLiteral("own")},
        MigrationCase{"nothing_configured", QStringLiteral("https://api.openai.com/v1"), QString(),
                      std::nullopt, std::nullopt},
        MigrationCase{"choice_already_stored", QStringLiteral("https://api.openai.com/v1"),
                      QStringLiteral("sk-1"), QStringLiteral(R"({"translationSource":"baidu"})"),
                      std::nullopt}),
    [](const ::testing::TestParamInfo<MigrationCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quilp

// Started as a translation window process by the page, this binary writes the request it was
// handed where the test reads it, and ends.
int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--translation-window") == 0) {
        const QByteArray request = quilp::takeHandoffFile(QString::fromLocal8Bit(argv[2]));
        QFile log(qEnvironmentVariable(kChildLog));
        return log.open(QIODevice::WriteOnly) && log.write(request) == request.size() ? 0 : 1;
    }
    return quilp::test::runGuiTests(argc, argv, quilp::test::Screen::Offscreen);
}
