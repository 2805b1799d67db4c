#pragma once

#include "common/secret_store.h"

#include <QHash>

namespace quilp::test {

// An in-memory protected store for screen tests; the real one is tested against gnome-keyring.
class FakeSecretStore : public SecretStore {
public:
    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    // Writes are accepted but dropped, as a store that silently refuses them would.
    bool dropWrites = false;
    int writes = 0;

    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        if (failReads) {
            throw SecretStoreError(QStringLiteral("secret service unavailable"));
        }
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(const QString& key, const QString& text) override {
        if (failWrites) {
            throw SecretStoreError(QStringLiteral("secret service unavailable"));
        }
        ++writes;
        if (!dropWrites) {
            values.insert(key, text);
        }
        co_return;
    }
};

}  // namespace quilp::test
