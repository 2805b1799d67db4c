#include "store/order_walk.h"

#include "store/schema.h"

namespace quilp {

OrderWalk::OrderWalk(SQLite::Database& database, bool favoritesOnly, const QString& search,
                     int limit)
    : query_(database,
             // The plain query without its text condition: the same walk over the order index,
             // so equal times come in the same order.
             "SELECT id, kind, text, NULL AS image, favorite, updated_at, last_used_at FROM "
             "clips WHERE deleted = 0 AND (? = 0 OR favorite = 1) ORDER BY MAX(updated_at, "
             "last_used_at) DESC")
    , needle_(search.toUtf8())
    , limit_(limit) {
    query_.bind(1, favoritesOnly ? 1 : 0);
    complete_ = limit_ <= 0;
}

bool OrderWalk::advance(qint64 rows) {
    for (qint64 read = 0; !complete_ && read < rows; ++read) {
        if (!query_.executeStep()) {
            complete_ = true;
            break;
        }
        ++scanned_;
        const SQLite::Column text = query_.getColumn(2);
        if (text.isNull()) {
            continue;
        }
        const char* bytes = text.getText(nullptr);
        if (needle_.foundIn(bytes, text.getBytes())) {
            clips_.append(schema::readClip(query_));
            complete_ = clips_.size() >= limit_;
        }
    }
    return complete_;
}

qint64 OrderWalk::rowsLeft() const {
    if (complete_) {
        return 0;
    }
    if (clips_.isEmpty()) {
        return kUnknown;
    }
    return (limit_ - clips_.size()) * scanned_ / clips_.size();
}

}  // namespace quilp
