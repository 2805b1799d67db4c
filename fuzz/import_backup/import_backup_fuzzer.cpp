// Feeds arbitrary bytes to the backup import: validation, then the merge into a fresh database,
// twice, so that the second merge meets the rows of the first.
#include "store/backup.h"
#include "store/schema.h"

#include "common/clock.h"

#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<const quilp::Clock> clock = quilp::Clock::system();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SQLite::Database database(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    quilp::schema::createOrUpgrade(database);
    try {
        const quilp::backup::BackupContent content = quilp::backup::parseBackup(bytes);
        quilp::backup::mergeBackup(database, content, *clock);
        quilp::backup::mergeBackup(database, content, *clock);
    } catch (const std::exception&) {
        // Refusals are the expected outcome for most inputs; only crashes and leaks count.
    }
    return 0;
}
