#include "common/secret_store.h"
#include "support/future.h"
#include "support/private_profile.h"
#include "support/temp_folder.h"

#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QUuid>

#include <gtest/gtest.h>

namespace quilp {
namespace {

bool keyringRunning() {
    return qgetenv("QUILP_TEST_KEYRING") == "yes";
}

// The secret-service tests talk to the session bus they find: only to a private one
// (with_secret_service.sh, as scripts/test runs them), never to the user's own keyring.
::testing::AssertionResult inPrivateSession() {
    const std::string problem = test::sandboxProblem();
    if (!problem.empty()) {
        return ::testing::AssertionFailure() << "the secret store test refuses to run: " << problem;
    }
    if (qEnvironmentVariableIsEmpty("QUILP_TEST_KEYRING")) {
        return ::testing::AssertionFailure()
               << "run through tests/support/with_secret_service.sh, as scripts/test does";
    }
    return ::testing::AssertionSuccess();
}

QString uniqueKey() {
    return QStringLiteral("Quilp.test.%1.v1")
        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

TEST(SecretStoreWithSecretService, WritesReadsAndVerifies) {
    ASSERT_TRUE(inPrivateSession());
    if (!keyringRunning()) {
        GTEST_SKIP() << "runs through with_secret_service.sh --keyring";
    }
    KeychainSecretStore store;
    const QString key = uniqueKey();
    EXPECT_EQ(test::run(store.read(key)), std::nullopt);
    const QString first = QStringLiteral("{\"token\":\"sk-一二三\\n\"}");
    EXPECT_TRUE(test::run(writeVerified(store, key, first)));
    EXPECT_EQ(test::run(store.read(key)), first);
    // Overwriting replaces; an empty text is a value, not an absence.
    test::run(store.write(key, QString()));
    EXPECT_EQ(test::run(store.read(key)), QString());
    EXPECT_EQ(test::run(store.read(uniqueKey())), std::nullopt);
}

// Locks the default collection, as the desktop does at idle or on a manual lock.
void lockKeyring() {
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    const QDBusReply<QDBusObjectPath> collection =
        service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_TRUE(collection.isValid()) << collection.error().message().toStdString();
    const QDBusMessage locked = service.call(
        QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
}

// A locked keyring whose unlock prompt goes unanswered (here no prompter runs at all) is a
// store that cannot be read, never an empty one; a key that was never stored still reads as
// absent. Runs last: the keyring stays locked.
TEST(SecretStoreWithSecretService, ZLockedKeyringIsNotAnEmptyOne) {
    ASSERT_TRUE(inPrivateSession());
    if (!keyringRunning()) {
        GTEST_SKIP() << "runs through with_secret_service.sh --keyring";
    }
    KeychainSecretStore store;
    const QString key = uniqueKey();
    ASSERT_TRUE(test::run(writeVerified(store, key, QStringLiteral("endpoint, model, token"))));
    lockKeyring();
    EXPECT_THROW(test::run(store.read(key)), SecretStoreError);
    EXPECT_EQ(test::run(store.read(uniqueKey())), std::nullopt);
}

TEST(SecretStoreWithoutSecretService, EveryOperationFails) {
    ASSERT_TRUE(inPrivateSession());
    if (keyringRunning()) {
        GTEST_SKIP() << "runs through with_secret_service.sh without --keyring";
    }
    KeychainSecretStore store;
    const QString key = uniqueKey();
    EXPECT_THROW(test::run(store.read(key)), SecretStoreError);
    EXPECT_THROW(test::run(store.write(key, QStringLiteral("secret"))), SecretStoreError);
    EXPECT_THROW(test::run(writeVerified(store, key, QStringLiteral("secret"))), SecretStoreError);
}

// Without a session bus nothing may start one (and leave it running): the store is unavailable.
TEST(SecretStoreWithoutASessionBus, EveryOperationFailsAndNoBusIsStarted) {
    test::TempFolder runtime;
    test::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", QString());
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    KeychainSecretStore store;
    for (const bool reading : {true, false}) {
        try {
            if (reading) {
                test::run(store.read(uniqueKey()));
            } else {
                test::run(store.write(uniqueKey(), QStringLiteral("secret")));
            }
            ADD_FAILURE() << "a store without a bus answered";
        } catch (const SecretStoreError& error) {
            EXPECT_TRUE(error.detail().startsWith(QStringLiteral("no D-Bus session bus")))
                << error.detail().toStdString();
        }
    }
}

}  // namespace
}  // namespace quilp
