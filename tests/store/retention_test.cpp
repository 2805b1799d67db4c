/*
 * Checks which records the store expires for a given retention period, and when. Most tests save
 * records through the fixture, move the shared manual clock by hand and then purge, so ages are
 * exact to the millisecond and nothing waits for real time. A purge is started by setting a
 * period, by asking for one, or by opening the store, and the first two return how many records
 * they removed.
 */
#include "store/retention.h"
#include "store/store.h"

#include "common/errors.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/store_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::wait;
constexpr qint64 kHour = 3'600'000;

class RetentionTest : public test::StoreFixture {
protected:
};

TEST_F(RetentionTest, OneDayPurgesOldNonFavouritesEvenWhenRecentlyUsed) {
    const QString plain = saveText(QStringLiteral("plain"));
    const QString favourite = saveText(QStringLiteral("favourite"));
    const QString used = saveText(QStringLiteral("used"));
    wait(store_->modify(favourite, false, true));
    clock_->advance(25 * kHour);
    const QString fresh = saveText(QStringLiteral("fresh"));
    wait(store_->touch(used));

    // After 25 hours "plain" and "used" are past the 24-hour period. The touch just above does not
    // save "used", because age counts from capture and not from last use.
    EXPECT_EQ(wait(store_->setRetentionDays(1)), 2);
    EXPECT_FALSE(live(plain));
    EXPECT_FALSE(live(used));
    EXPECT_TRUE(live(favourite));
    EXPECT_TRUE(live(fresh));
    EXPECT_EQ(probe_.integer(
                  QStringLiteral(
                      "SELECT COUNT(*) FROM changes WHERE operation = 'delete' AND created_at = %1")
                      .arg(clock_->nowMillis())),
              2);
    // A purged row stays as a tombstone with its text emptied; the row itself is not removed.
    EXPECT_EQ(probe_.column(QStringLiteral("SELECT text FROM clips WHERE deleted = 1")),
              (QStringList{"", ""}));
    // Tombstones are not purged or counted a second time.
    EXPECT_EQ(wait(store_->purgeExpired()), 0);

    // A favourite that loses its mark is judged by its capture time at the next purge.
    wait(store_->modify(favourite, false, false));
    EXPECT_EQ(wait(store_->purgeExpired()), 1);
}

// A record exactly as old as the period has expired; one a millisecond younger has not.
TEST_F(RetentionTest, ARecordExactlyThePeriodOldHasExpired) {
    const QString exact = saveText(QStringLiteral("exactly seven days"));
    clock_->advance(1);
    const QString younger = saveText(QStringLiteral("one millisecond younger"));
    // Now "exact" is 604,800,000 ms old, which is seven days, and "younger" is 604,799,999 ms old.
    clock_->advance(7 * 24 * kHour - 1);
    EXPECT_EQ(wait(store_->setRetentionDays(7)), 1);
    EXPECT_FALSE(live(exact));
    EXPECT_TRUE(live(younger));
}

TEST_F(RetentionTest, ZeroAndInvalidStoredPeriodsNeverPurge) {
    saveText(QStringLiteral("old"));
    clock_->advance(1000 * 24 * kHour);
    EXPECT_EQ(wait(store_->setRetentionDays(0)), 0);
    EXPECT_EQ(wait(store_->retentionDays()), 0);

    // Writing the setting directly goes round the check in setRetentionDays, which refuses 2. The
    // value reads back as stored, yet nothing is purged for it.
    wait(store_->setSetting(QStringLiteral("retentionDays"), QStringLiteral("2")));
    EXPECT_EQ(wait(store_->purgeExpired()), 0);
    EXPECT_EQ(wait(store_->retentionDays()), 2);

    wait(store_->setSetting(QStringLiteral("retentionDays"), QStringLiteral("soon")));
    // Text that is not a number reads as 0, the period that keeps everything.
    EXPECT_EQ(wait(store_->retentionDays()), 0);
    EXPECT_EQ(wait(store_->purgeExpired()), 0);
}

TEST_F(RetentionTest, InvalidPeriodIsRefusedAndNothingStored) {
    try {
        wait(store_->setRetentionDays(2));
        FAIL() << "accepted 2 days";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请选择有效的保存期限"));
    }
    // The refusal must come before the write, so the key is still absent.
    EXPECT_EQ(wait(store_->setting(QStringLiteral("retentionDays"))), std::nullopt);
}

TEST_F(RetentionTest, OpeningPurgesWhatExpiredWhileClosed) {
    const QString id = saveText(QStringLiteral("expires"));
    wait(store_->setRetentionDays(7));
    store_.reset();
    // The record is now exactly as old as the period, which already counts as expired. No purge is
    // asked for below, so opening has to do it.
    clock_->advance(7 * 24 * kHour);
    auto reopened = wait(ClipStore::open(path_, clock_));
    EXPECT_FALSE(wait(reopened->load(id)).has_value());
}

TEST(RetentionLabelsTest, LabelsInOrder) {
    QStringList labels;
    for (int days : retention::kPeriods) {
        labels.append(retention::periodLabel(days));
    }
    EXPECT_EQ(labels, (QStringList{"永久保存", "1 天", "3 天", "7 天", "一个月", "一年"}));
}

}  // namespace
}  // namespace quilp
