#include "store/text_match.h"

#include <gtest/gtest.h>

#include <QList>
#include <QRandomGenerator>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace quilp {
namespace {

// SQLite's own answer for the list's condition.
bool sqliteMatches(SQLite::Statement& query, const QByteArray& text, const QByteArray& search) {
    query.reset();
    query.bind(1, text.toStdString());
    query.bind(2, search.toStdString());
    query.executeStep();
    return query.getColumn(0).getInt() == 1;
}

// The matcher agrees with instr(lower(text), lower(search)) > 0 byte for byte: ASCII letters
// fold, other letters do not, NUL and broken UTF-8 are plain bytes.
TEST(FoldedNeedleTest, AgreesWithSqlitesLowerAndInstr) {
    SQLite::Database db(":memory:");
    SQLite::Statement query(db, "SELECT instr(lower(CAST(? AS TEXT)), lower(CAST(? AS TEXT))) > 0");
    const struct {
        const char* text;
        const char* search;
    } edges[] = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"Hello World", "WORLD"},
        {"Hello World", "o w"},
        {"Hello", "hello!"},
        {"aaab", "aab"},
        {"ÉTÉ", "été"},
        {"été", "ÉTÉ"},
        {"été", "té"},
        {"价格 Price", "pRICE"},
        {"[x]_%", "]_%"},
        {"@[`{", "`"},
        {"ab", "b"},
    };
    for (const auto& edge : edges) {
        const QByteArray text(edge.text);
        const QByteArray search(edge.search);
        SCOPED_TRACE(text.toStdString() + " / " + search.toStdString());
        EXPECT_EQ(FoldedNeedle(search).foundIn(text.constData(), text.size()),
                  sqliteMatches(query, text, search));
    }
    // Random texts from a small alphabet, so that matches are common: letters of both cases,
    // the bytes next to them, NUL, whole UTF-8 characters and, in texts only (a search comes
    // from a string, so it is always well formed), stray lead and continuation bytes.
    const QList<QByteArray> characters{"a",
                                       "A",
                                       "b",
                                       "B",
                                       "z",
                                       "Z",
                                       "@",
                                       "[",
                                       "`",
                                       "{",
                                       QByteArray(1, '\0'),
                                       "\xc3\xa9",
                                       "\xe4\xbd\xa0",
                                       " "};
    const QList<QByteArray> strays{"\x80", "\xc3", "\xa9", "\xbd", "\xe4"};
    QRandomGenerator random(7);
    const auto randomBytes = [&](int most, bool broken) {
        QByteArray bytes;
        const int length = random.bounded(most + 1);
        for (int i = 0; i < length; ++i) {
            bytes.append(broken && random.bounded(4) == 0
                             ? strays[random.bounded(int(strays.size()))]
                             : characters[random.bounded(int(characters.size()))]);
        }
        return bytes;
    };
    // Short texts, then longer ones matched sixteen places at a time: matches in every place of
    // a block, across blocks' edges and in the last bytes, which the block search leaves to a
    // byte search.
    struct Round {
        int textBytes;
        int searchBytes(int i) const { return textBytes < 64 ? 2 : 1 + i % 3; }
    };
    for (const Round round : {Round{16}, Round{70}}) {
        SCOPED_TRACE(round.textBytes);
        int matches = 0;
        for (int i = 0; i < 20'000; ++i) {
            const QByteArray text = randomBytes(round.textBytes, true);
            const QByteArray search = randomBytes(round.searchBytes(i), false);
            const bool expected = sqliteMatches(query, text, search);
            matches += expected ? 1 : 0;
            ASSERT_EQ(FoldedNeedle(search).foundIn(text.constData(), text.size()), expected)
                << text.toHex().toStdString() << " / " << search.toHex().toStdString();
        }
        EXPECT_GT(matches, 2000);
        EXPECT_LT(matches, 18'000);
    }
}

}  // namespace
}  // namespace quilp
