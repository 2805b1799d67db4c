/*
 * Deletes clips whose age has passed a stored number of days, and turns that number to and from
 * text. The period lives in the settings table as a decimal string and is read back on each purge.
 * Both ways into a purge run inside the store's exclusive turn: a plain request, and a change of
 * the period, which purges at once under the new value. A purge marks each expired clip as deleted
 * and journals it in the same transaction.
 */
#include "store/retention.h"

#include "store/schema.h"
#include "store/store.h"

#include "common/errors.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <vector>

namespace quilp {

namespace retention {

bool isValidPeriod(int days) {
    return std::find(kPeriods.begin(), kPeriods.end(), days) != kPeriods.end();
}

QString periodLabel(int days) {
    switch (days) {
        case 0:
            return QStringLiteral("永久保存");
        case 30:
            return QStringLiteral("一个月");
        case 365:
            return QStringLiteral("一年");
        default:
            return QString::number(days) + QStringLiteral(" 天");
    }
}

// Text that is not a number, or a setting never written, becomes 0, so an unreadable value keeps
// clips instead of deleting them.
int parseStoredDays(const QString& value) {
    bool ok = false;
    const int days = value.toInt(&ok, 10);
    return ok ? days : 0;
}

}  // namespace retention

namespace {
const QString kRetentionKey = QStringLiteral("retentionDays");
}

int ClipStore::_purgeExpired(SQLite::Database& db, qint64 now) {
    // Read directly: the caller already holds the store's turn.
    const int days =
        retention::parseStoredDays(schema::readSetting(db, kRetentionKey).value_or(QString()));
    // A number outside the list purges nothing. A stored -1 would otherwise put the cutoff a day
    // in the future and expire every clip that is not a favorite.
    if (days == 0 || !retention::isValidPeriod(days)) {
        return 0;
    }
    // The product is 64-bit because kDayMillis is: 30 days are 2,592,000,000 ms, already too many
    // for an int.
    const qint64 cutoff = now - days * retention::kDayMillis;

    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<std::string> ids;
    {
        SQLite::Statement select(
            db, "SELECT id FROM clips WHERE deleted = 0 AND favorite = 0 AND updated_at <= ?");
        select.bind(1, static_cast<int64_t>(cutoff));
        while (select.executeStep()) {
            ids.push_back(select.getColumn(0).getString());
        }
    }
    SQLite::Statement tombstone(db,
                                "UPDATE clips SET deleted = 1, text = ?, image = NULL, "
                                "revision = revision + 1 WHERE id = ?");
    SQLite::Statement journal(
        db, "INSERT INTO changes (clip_id, operation, created_at) VALUES (?, 'delete', ?)");
    for (const std::string& id : ids) {
        tombstone.bind(1, "");
        tombstone.bind(2, id);
        tombstone.exec();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        tombstone.reset();
        journal.bind(1, id);
        journal.bind(2, static_cast<int64_t>(now));
        journal.exec();
        journal.reset();
    }
    transaction.commit();
    return static_cast<int>(ids.size());
}

QFuture<int> ClipStore::purgeExpired() {
    return exclusive(
        [this](SQLite::Database& db) { return _purgeExpired(db, clock().nowMillis()); });
}

QFuture<int> ClipStore::retentionDays() {
    return exclusive([](SQLite::Database& db) {
        return retention::parseStoredDays(
            schema::readSetting(db, kRetentionKey).value_or(QString()));
    });
}

QFuture<int> ClipStore::setRetentionDays(int days) {
    return exclusive([this, days](SQLite::Database& db) {
        if (!retention::isValidPeriod(days)) {
            throw MessageError(QStringLiteral("请选择有效的保存期限"));
        }
        // Stored first, since the purge reads the period back from the settings.
        schema::writeSetting(db, kRetentionKey, QString::number(days));
        return _purgeExpired(db, clock().nowMillis());
    });
}

}  // namespace quilp
