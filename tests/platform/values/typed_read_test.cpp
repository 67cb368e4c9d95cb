#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/values/typed_read.h"

using namespace vb;
using read::Reals;

namespace {

const QVariant kBig = QVariant(quint64(1) << 63);  // above INT64_MAX, as property lists hold it
const QVariant kMinusOne = QVariant(qint64(-1));
const QVariant kHalfReal = QVariant(2.75);
const QVariant kNaN = QVariant(std::nan(""));

}  // namespace

TEST(TypedRead, IntegersOfEveryWidthAndRangeAnswerOrFallBack) {
    struct Case {
        const char* what;
        QVariant value;
        qint64 integer;    // fallback 7, reals refused
        qint64 truncated;  // fallback 7, reals truncated
        quint64 unsignedValue;
        int32_t int32;
    };
    const Case cases[] = {
        {"int", QVariant(-5), -5, -5, 9, -5},
        {"uint", QVariant(uint(5)), 5, 5, 5, 5},
        {"qint64", QVariant(qint64(1) << 40), qint64(1) << 40, qint64(1) << 40, quint64(1) << 40, INT32_MAX},
        {"negative qint64", QVariant(qint64(-1) << 40), qint64(-1) << 40, qint64(-1) << 40, 9, INT32_MIN},
        {"minus one", kMinusOne, -1, -1, 9, -1},
        {"quint64 above INT64_MAX", kBig, 7, 7, quint64(1) << 63, 7},
        {"real", kHalfReal, 7, 2, 9, 7},
        {"negative real", QVariant(-2.75), 7, -2, 9, 7},
        {"huge real", QVariant(1e30), 7, INT64_MAX, 9, 7},
        {"NaN", kNaN, 7, 7, 9, 7},
        {"boolean", QVariant(true), 7, 7, 9, 7},
        {"numeric string", QVariant(QStringLiteral("12")), 7, 7, 9, 7},
        {"nothing", QVariant(), 7, 7, 9, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read::integer(c.value, 7), c.integer);
        EXPECT_EQ(read::integer(c.value, 7, Reals::Truncated), c.truncated);
        EXPECT_EQ(read::unsignedInteger(c.value, 9), c.unsignedValue);
        EXPECT_EQ(read::int32(c.value, 7), c.int32);
    }
    // Truncated reals saturate to the unsigned range too, and a negative one falls back.
    EXPECT_EQ(read::unsignedInteger(QVariant(1e30), 9, Reals::Truncated), UINT64_MAX);
    EXPECT_EQ(read::unsignedInteger(QVariant(-0.5), 9, Reals::Truncated), 9u);
    EXPECT_EQ(read::unsignedInteger(kHalfReal, 9, Reals::Truncated), 2u);
    EXPECT_EQ(read::int32(QVariant(1e30), 7, Reals::Truncated), INT32_MAX);
}

TEST(TypedRead, EveryOtherKindTakesOnlyItsOwnType) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QVariantMap dict{
        {"name", QStringLiteral("Mail")},
        {"count", qint64(3)},
        {"big", kBig},
        {"ratio", 0.5},
        {"flag", true},
        {"zero", 0},
        {"when", when},
        {"bytes", QByteArray("ab")},
        {"list", QVariantList{1, 2}},
        {"map", QVariantMap{{"a", 1}}},
    };
    EXPECT_EQ(read::string(dict, "name"), "Mail");
    EXPECT_EQ(read::string(dict, "count", "none"), "none") << "a number is never printed as a string";
    EXPECT_EQ(read::string(dict, "missing", "none"), "none");
    EXPECT_TRUE(read::string(dict, "missing").isNull());

    EXPECT_EQ(read::real(dict, "ratio"), 0.5);
    EXPECT_EQ(read::real(dict, "count"), 3.0);
    EXPECT_EQ(read::real(dict, "big"), 9223372036854775808.0);
    EXPECT_EQ(read::real(dict, "flag", -1), -1.0) << "a boolean is no number";
    EXPECT_TRUE(std::isnan(read::real(kNaN, 1)));

    EXPECT_TRUE(read::boolean(dict, "flag"));
    EXPECT_TRUE(read::boolean(dict, "count"));
    EXPECT_FALSE(read::boolean(dict, "zero", true));
    EXPECT_TRUE(read::boolean(dict, "ratio", true)) << "a real is not taken as a flag";
    EXPECT_TRUE(read::boolean(dict, "name", true));

    EXPECT_EQ(read::date(dict, "when"), when);
    EXPECT_FALSE(read::date(dict, "name").isValid());
    EXPECT_EQ(read::date(dict, "name", when), when);
    EXPECT_EQ(read::data(dict, "bytes"), QByteArray("ab"));
    EXPECT_TRUE(read::data(dict, "name").isNull());
    EXPECT_EQ(read::array(dict, "list"), (QVariantList{1, 2}));
    EXPECT_TRUE(read::array(dict, "map").isEmpty());
    EXPECT_EQ(read::dictionary(dict, "map"), (QVariantMap{{"a", 1}}));
    EXPECT_TRUE(read::dictionary(dict, "list").isEmpty());
    EXPECT_EQ(read::integer(dict, "count"), 3);
    EXPECT_EQ(read::unsignedInteger(dict, "big"), quint64(1) << 63);
}
