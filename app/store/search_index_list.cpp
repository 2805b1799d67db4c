#include "store/schema.h"
#include "store/search_index.h"
#include "store/text_match.h"

#include <QStringList>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace quilp {

namespace {

// A catch-up before a list handles at most this many journal rows; a longer backlog is worked
// off in the background while lists take the plain query.
constexpr int kCatchUpBeforeList = 5000;
// A candidate of the index costs about as much as this many records of the walk.
constexpr qint64 kRowsPerCandidate = 4;

// Quoted as an index query term.
QString quotedTerm(QString term) {
    term.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + term + QLatin1Char('"');
}

// The search as the index's terms hold it (ASCII lower case), or none when it has a non-ASCII
// letter with case: the index folds those by its own tables, which need not match Qt's.
std::optional<std::string> foldedPrefix(const QList<uint>& codePoints) {
    QString folded;
    for (const uint c : codePoints) {
        if (c < 0x80) {
            folded += QChar(char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c));
        } else if (c < 0x2E80 || QChar::toLower(c) != c || QChar::toUpper(c) != c) {
            return std::nullopt;
        } else {
            folded += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        }
    }
    return folded.toStdString();
}

// Every distinct trigram of the search, each quoted as an index query term.
QStringList trigramTerms(const QList<uint>& codePoints) {
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= codePoints.size(); ++i) {
        QString gram = QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoints[i]), 3);
        gram = quotedTerm(gram);
        if (!terms.contains(gram)) {
            terms.append(gram);
        }
    }
    return terms;
}

struct Found {
    Clip clip;
    qint64 stamp;
    qint64 row;
};

}  // namespace

std::optional<QList<Clip>> SearchIndex::list(bool favoritesOnly, const QString& search, int limit,
                                             std::optional<qint64> walkRowsLeft) {
    const qsizetype length = search.toUcs4().size();
    if ((length < 3 && length > 0 && !favoritesOnly &&
         !foldedPrefix(search.toUcs4()).has_value()) ||
        (length == 0 && !favoritesOnly) || search.contains(QChar(0))) {
        return std::nullopt;
    }
    // Opened, built or caught up before the first use; an index still being built leaves this
    // list to the plain query (the building goes on in the background).
    if (!ready_ && (work(kCatchUpBeforeList) || !ready_)) {
        return std::nullopt;
    }
    bool farBehind = false;
    const auto serve = [&] {
        return guardedList([&]() -> std::optional<QList<Clip>> {
            // Without a walk begun: past this many candidates the newest-first walk finds its
            // rows sooner than the index can hand them over (it stops after about
            // limit × records / matches rows, and a candidate costs about as much as a row).
            const qint64 most =
                walkRowsLeft
                    ? std::min(*walkRowsLeft / kRowsPerCandidate, documents_)
                    : std::max<qint64>(
                          1000, static_cast<qint64>(std::sqrt(double(limit) * double(documents_))));
            // One read transaction for all the lookups: each statement on its own would take
            // and drop the files' locks and check them for changes, which costs more than the
            // lookup.
            SQLite::Transaction reading(*db_);
            if (!readPending()) {
                farBehind = true;
                return std::nullopt;
            }
            return listBy(favoritesOnly, search, limit, most, walkRowsLeft.has_value());
        });
    };
    std::optional<QList<Clip>> clips = serve();
    if (farBehind) {
        farBehind = false;
        if (work(kCatchUpBeforeList) || !ready_) {
            return std::nullopt;
        }
        clips = serve();
    }
    return clips;
}

std::optional<QList<Clip>> SearchIndex::listBy(bool favoritesOnly, const QString& search, int limit,
                                               qint64 most, bool recentChecked) {
    const QList<uint> codePoints = search.toUcs4();
    const std::string byTerms =
        "grams g CROSS JOIN docs d ON d.doc = g.rowid WHERE g.grams MATCH ?";
    if (favoritesOnly && boundedCount(std::string(), most) <= most) {
        return collect("docs d WHERE d.favorite = 1", std::string(), favoritesOnly, search, limit);
    }
    if (codePoints.size() >= 3) {
        // How often each trigram occurs, counted no further than the bound. The rarest
        // bounds the candidates; only the rare ones are asked for, since merging a common
        // trigram's long list costs more than checking a few extra rows.
        std::vector<std::pair<qint64, std::string>> terms;
        for (const QString& term : trigramTerms(codePoints)) {
            const std::string text = term.toStdString();
            terms.emplace_back(boundedCount(text, most), text);
        }
        std::sort(terms.begin(), terms.end());
        if (terms.front().first > most) {
            return std::nullopt;  // common: the walk finds its rows sooner
        }
        std::string match;
        for (std::size_t i = 0; i < terms.size() && i < 3 && terms[i].first <= most; ++i) {
            match += (i == 0 ? "" : " AND ") + terms[i].second;
        }
        return collect(byTerms, match, favoritesOnly, search, limit);
    }
    const std::optional<std::string> prefix =
        codePoints.isEmpty() ? std::nullopt : foldedPrefix(codePoints);
    if (!prefix) {
        return std::nullopt;
    }
    if (!recentChecked) {
        // One or two characters are mostly common: found among the newest rows, the walk
        // serves them at once, and counting their trigrams would cost more.
        SQLite::Statement recent(*db_,
                                 "SELECT 1 FROM (SELECT text FROM data.clips WHERE deleted = 0 "
                                 "ORDER BY MAX(updated_at, last_used_at) DESC LIMIT 200) WHERE "
                                 "instr(lower(text), lower(?)) > 0 LIMIT 1");
        recent.bind(1, schema::utf8(search));
        if (recent.executeStep()) {
            return std::nullopt;
        }
    }
    // Every trigram that begins with it, while they are rare together. The range holds exactly
    // the terms with these leading bytes.
    SQLite::Statement prefixed(*db_, "SELECT term, doc FROM terms WHERE term >= ? AND term < ?");
    prefixed.bind(1, *prefix);
    prefixed.bind(2, *prefix + "\xf4\x90");
    qint64 total = 0;
    std::string match;
    while (prefixed.executeStep()) {
        total += prefixed.getColumn(1).getInt64();
        if (total > most) {
            return std::nullopt;
        }
        match +=
            (match.empty() ? "" : " OR ") +
            quotedTerm(QString::fromStdString(prefixed.getColumn(0).getString())).toStdString();
    }
    if (match.empty()) {
        // No entry holds it: only the records not taken in yet can, read from the database.
        return collect("docs d WHERE 0", std::string(), favoritesOnly, search, limit);
    }
    return collect(byTerms, match, favoritesOnly, search, limit);
}

qint64 SearchIndex::boundedCount(const std::string& match, qint64 bound) {
    if (countsVersion_ != version_) {
        counts_.clear();
        countsVersion_ = version_;
    }
    // Favourites are keyed by a text no quoted term can be.
    const std::string key = match.empty() ? std::string("favorites") : match;
    if (const auto known = counts_.find(key); known != counts_.end()) {
        const Count& count = known->second;
        if (count.count <= count.bound || bound <= count.bound) {
            return count.count <= count.bound ? count.count : bound + 1;
        }
    }
    SQLite::Statement query(
        *db_, match.empty()
                  ? "SELECT COUNT(*) FROM (SELECT doc FROM docs WHERE favorite = 1 LIMIT ?)"
                  : "SELECT COUNT(*) FROM (SELECT rowid FROM grams WHERE grams MATCH ? LIMIT ?)");
    int index = 1;
    if (!match.empty()) {
        query.bind(index++, match);
    }
    query.bind(index, static_cast<int64_t>(bound + 1));
    query.executeStep();
    const qint64 count = query.getColumn(0).getInt64();
    counts_[key] = Count{count, bound};
    return count;
}

std::optional<QList<Clip>> SearchIndex::collect(const std::string& candidates,
                                                const std::string& match, bool favoritesOnly,
                                                const QString& search, int limit) {
    // The candidates with the times the index keeps for them, sorted here: SQLite's sorter
    // costs several times more for a few thousand rows.
    SQLite::Statement entries(
        *db_, "SELECT d.doc, d.stamp FROM " + candidates + " AND (? = 0 OR d.favorite = 1)");
    int index = 1;
    if (!match.empty()) {
        entries.bind(index++, match);
    }
    entries.bind(index, favoritesOnly ? 1 : 0);
    std::vector<std::pair<qint64, qint64>> order;  // stamp, doc
    while (entries.executeStep()) {
        order.emplace_back(entries.getColumn(1).getInt64(), entries.getColumn(0).getInt64());
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    const FoldedNeedle needle(search.toUtf8());
    // Records changed since the index's position: their entries may be stale, so they are
    // passed over and the records read from the database instead.
    std::vector<qint64> passed;
    std::vector<Found> changed;
    if (!pending_.empty()) {
        SQLite::Statement entry(*db_, "SELECT doc FROM docs WHERE id = ?");
        SQLite::Statement current(*db_,
                                  "SELECT id, kind, text, NULL AS image, favorite, updated_at, "
                                  "last_used_at, MAX(updated_at, last_used_at), rowid FROM "
                                  "data.clips WHERE id = ? AND deleted = 0");
        for (const std::string& id : pending_) {
            bindDocId(entry, 1, id);
            if (entry.executeStep()) {
                passed.push_back(entry.getColumn(0).getInt64());
            }
            entry.reset();
            current.bind(1, id);
            if (current.executeStep() && (!favoritesOnly || current.getColumn(4).getInt64() == 1)) {
                const SQLite::Column text = current.getColumn(2);
                if (!text.isNull() && needle.foundIn(text.getText(nullptr), text.getBytes())) {
                    changed.push_back(Found{schema::readClip(current),
                                            current.getColumn(7).getInt64(),
                                            current.getColumn(8).getInt64()});
                }
            }
            current.reset();
        }
        std::sort(passed.begin(), passed.end());
    }
    // Newest first, each one checked against its row.
    SQLite::Statement row(
        *db_,
        "SELECT c.id, c.kind, c.text, NULL AS image, c.favorite, c.updated_at, "
        "c.last_used_at, MAX(c.updated_at, c.last_used_at), c.rowid FROM docs "
        "d JOIN data.clips c ON c.id = iif(typeof(d.id) = 'blob', lower(hex(d.id)), d.id) "
        "WHERE d.doc = ? AND c.deleted = 0");
    std::vector<Found> found;
    for (const auto& [stamp, doc] : order) {
        // Past the limit only rows of the same time as the last one can still belong.
        if (found.size() >= std::size_t(limit) && stamp < found[limit - 1].stamp) {
            break;
        }
        if (std::binary_search(passed.begin(), passed.end(), doc)) {
            continue;
        }
        row.reset();
        row.bind(1, static_cast<int64_t>(doc));
        if (!row.executeStep() || row.getColumn(7).getInt64() != stamp ||
            (favoritesOnly && row.getColumn(4).getInt64() != 1)) {
            return std::nullopt;  // changed since the catch-up: the walk answers instead
        }
        const SQLite::Column text = row.getColumn(2);
        if (text.isNull() || !needle.foundIn(text.getText(nullptr), text.getBytes())) {
            continue;
        }
        found.push_back(Found{schema::readClip(row), stamp, row.getColumn(8).getInt64()});
    }
    // Every candidate that can be among the first rows is in: the changed records join them.
    std::move(changed.begin(), changed.end(), std::back_inserter(found));
    // The walk's order: newest first, equal times in row order.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.row < b.row;
    });
    QList<Clip> clips;
    for (std::size_t i = 0; i < found.size() && i < std::size_t(limit); ++i) {
        clips.append(std::move(found[i].clip));
    }
    return clips;
}

}  // namespace quilp
