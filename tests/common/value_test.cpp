/*
 * Checks which kind each C++ type becomes in a Value, what mismatched reads return, and how
 * ValueMap orders its entries.
 */
#include "common/value.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

TEST(ValueTest, KindsAndAccessors) {
    EXPECT_EQ(Value().kind(), Value::Kind::Null);
    EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
    EXPECT_EQ(Value(7).kind(), Value::Kind::Int32);
    // qint64 and std::int64_t can be different C++ types of the same width, so both are tried.
    EXPECT_EQ(Value(qint64{7}).kind(), Value::Kind::Int64);
    EXPECT_EQ(Value(std::int64_t{7}).kind(), Value::Kind::Int64);
    EXPECT_EQ(Value(1.5).kind(), Value::Kind::Double);
    EXPECT_EQ(Value("文字").toString(), QStringLiteral("文字"));
    // The explicit length keeps the leading zero byte from ending the data.
    EXPECT_EQ(Value(QByteArray("\x00\x01", 2)).toBytes().size(), 2);
    EXPECT_TRUE(Value(qint64{5}).isInteger());
    EXPECT_EQ(Value(qint64{1} << 40).toInt(), qint64{1} << 40);
    // Wrong-kind reads give neutral values rather than throwing.
    EXPECT_EQ(Value("x").toInt(), 0);
    EXPECT_FALSE(Value(1).toBool());
    EXPECT_TRUE(Value(1).toList().empty());
}

TEST(ValueTest, MapKeepsInsertionOrderAndReplacesInPlace) {
    ValueMap map{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}};
    // "b" keeps slot 0 with its new value and "c" goes last, giving b=3, a=2, c=4.
    map.insert(QStringLiteral("b"), 3);
    map.insert(QStringLiteral("c"), 4);
    ASSERT_EQ(map.size(), 3U);
    EXPECT_EQ(map.entries()[0].first, QStringLiteral("b"));
    EXPECT_EQ(map.entries()[0].second, Value(3));
    EXPECT_EQ(map.entries()[2].first, QStringLiteral("c"));
    const Value value(map);
    EXPECT_EQ(value[QStringLiteral("a")], Value(2));
    EXPECT_TRUE(value[QStringLiteral("missing")].isNull());
    EXPECT_TRUE(Value(5)[QStringLiteral("a")].isNull());
}

}  // namespace
}  // namespace quilp
