#include "secret_store.h"

#include <qt6keychain/keychain.h>
#include <QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLibrary>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace quilp {

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString& key) {
    std::unique_ptr<JobType, JobDeleter> job(new JobType(KeychainSecretStore::kService));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Connected before start(): some back-ends answer synchronously inside start().
QCoro::Task<> run(QKeychain::Job* job) {
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> finished = done->future();
    QObject::connect(job, &QKeychain::Job::finished, job, [done] { done->finish(); });
    job->start();
    co_await finished;
}

// Whether the secret service holds an entry for the key that only a locked collection keeps.
// QtKeychain reports a locked keyring whose unlock prompt was dismissed as "not found", which
// must never read as "nothing stored": a later save would write over the real value.
QCoro::Task<bool> lockedEntryExists(const QString& key) {
    static std::once_flag registered;
    std::call_once(registered, [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return false;
    }
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // QtKeychain's own attributes for an entry.
    const QMap<QString, QString> attributes{
        {QStringLiteral("user"), key}, {QStringLiteral("server"), KeychainSecretStore::kService}};
    search << QVariant::fromValue(attributes);
    auto answered = std::make_shared<QPromise<QDBusMessage>>();
    answered->start();
    const QFuture<QDBusMessage> reply = answered->future();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(search, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [answered](QDBusPendingCallWatcher* call) {
                         answered->addResult(call->reply());
                         answered->finish();
                         call->deleteLater();
                     });
    const QDBusMessage message = co_await reply;
    if (message.type() != QDBusMessage::ReplyMessage || message.arguments().size() != 2) {
        // Nothing to tell either way; the caller keeps QtKeychain's answer.
        co_return false;
    }
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(message.arguments().at(1));
    co_return !locked.isEmpty();
}

// Without a session bus the keyring library would start one of its own (D-Bus autolaunch) and
// leave its processes behind when Quilp ends: the secret service is then simply unavailable.
void requireSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) {
        return;  // the standard per-user bus, found there without the variable
    }
    throw SecretStoreError(
        QStringLiteral("no D-Bus session bus: the secret service is unavailable"));
}

}  // namespace

KeychainSecretStore::KeychainSecretStore() {
    // QtKeychain opens the secret service's library on its first job, on the UI thread, which
    // stalls the window for tens of ms while it is mapped and relocated. Loaded here first, on
    // a worker, that later open only finds it.
    static std::once_flag warmed;
    std::call_once(warmed, [] {
        QThreadPool::globalInstance()->start(
            [] { QLibrary(QStringLiteral("secret-1"), 0).load(); });
    });
}

QCoro::Task<bool> writeVerified(SecretStore& store, const QString& key, const QString& text) {
    co_await store.write(key, text);
    const std::optional<QString> back = co_await store.read(key);
    co_return back.has_value() && *back == text;
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString& key) {
    requireSessionBus();
    auto job = makeJob<QKeychain::ReadPasswordJob>(key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        if (co_await lockedEntryExists(key)) {
            throw SecretStoreError(QStringLiteral("the keyring holding the entry is locked"));
        }
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw SecretStoreError(job->errorString());
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecretStore::write(const QString& key, const QString& text) {
    requireSessionBus();
    auto job = makeJob<QKeychain::WritePasswordJob>(key);
    job->setTextData(text);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        throw SecretStoreError(job->errorString());
    }
}

}  // namespace quilp
