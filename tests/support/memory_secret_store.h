#pragma once

#include "common/secret_store.h"

#include <QMap>

#include <optional>

namespace quilp::test {

// A protected store in memory, with switches for an unreadable store and for a write that the
// store silently changes.
class MemorySecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        if (failReads) {
            throw SecretStoreError(QStringLiteral("store locked"));
        }
        ++reads;
        if (!values.contains(key)) {
            co_return std::nullopt;
        }
        co_return values.value(key);
    }

    QCoro::Task<> write(const QString& key, const QString& text) override {
        if (failWrites) {
            throw SecretStoreError(QStringLiteral("store locked"));
        }
        ++writes;
        values.insert(key, dropWrites ? values.value(key) : text);
        co_return;
    }

    QMap<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool dropWrites = false;  // a write that does not stick
    int reads = 0;
    int writes = 0;
};

}  // namespace quilp::test
