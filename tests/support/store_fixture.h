#pragma once

#include "store/store.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>

namespace quilp::test {

// A store on a fresh real database file, with a clock the test sets and an outside reader.
class StoreFixture : public ::testing::Test {
public:
    StoreFixture()
        : path_(folder_.file(QStringLiteral("marrowby.sqlite")))
        , clock_(std::make_shared<ManualClock>())
        , store_(wait(ClipStore::open(path_, clock_)))
        , probe_(path_) {}

    QString saveText(const QString& text) { return wait(store_->save(std::nullopt, text)); }
    bool live(const QString& id) { return wait(store_->load(id)).has_value(); }

    TempFolder folder_;
    QString path_;
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<ClipStore> store_;
    SqliteProbe probe_;
};

}  // namespace quilp::test
