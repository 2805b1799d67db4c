#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace quilp {

// The protected store itself failed (no secret service, access denied, …).
class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const QString& detail)
        : std::runtime_error(detail.toStdString()), detail_(detail) {}
    const QString& detail() const { return detail_; }

private:
    QString detail_;
};

// The operating system's per-user protected store: text by key. Secrets live nowhere else.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // None when the key holds nothing; SecretStoreError when the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    // SecretStoreError when the store cannot be written.
    virtual QCoro::Task<> write(const QString& key, const QString& text) = 0;
};

// Writes, then reads the key back: true only when exactly the same text comes back. Store errors
// of either step pass through.
QCoro::Task<bool> writeVerified(SecretStore& store, const QString& key, const QString& text);

// The desktop's secret service through QtKeychain under the service name "Quilp". There is no
// plaintext fallback: without a secret service every operation fails.
class KeychainSecretStore : public SecretStore {
public:
    static inline const QString kService = QStringLiteral("Quilp");

    KeychainSecretStore();

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<> write(const QString& key, const QString& text) override;
};

}  // namespace quilp
