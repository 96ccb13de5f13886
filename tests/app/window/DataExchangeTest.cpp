#include "app/window/DataExchange.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DataExchange, ReadsAWholeValueWithBlanksAround) {
    EXPECT_EQ(ReadDoubleField(L"  116.39 "), 116.39);
    EXPECT_EQ(ReadDoubleField(L"-33.8688"), -33.8688);
    EXPECT_EQ(ReadDoubleField(L"+39.8"), 39.8);
    EXPECT_EQ(ReadDoubleField(L"1e2"), 100.0);
    EXPECT_EQ(ReadDoubleField(L".5"), 0.5);
    EXPECT_EQ(ReadIntField(L" -2\t"), -2);
    EXPECT_EQ(ReadIntField(L"+3"), 3);
    EXPECT_EQ(ReadUnsignedField(L"12"), 12u);
    EXPECT_EQ(ReadUnsignedField(L"4294967295"), 4294967295u);
    // A long text of blanks around the value is still the value.
    EXPECT_EQ(ReadIntField(std::wstring(100, L' ') + L"5"), 5);
}

// Regression: a value was cut from the front of the text ("39,8" read as 39, "39.8abc" as 39.8,
// "-1" as 4294967295 tasks) and a run of an area the user never typed started without a word.
TEST(DataExchange, TextThatIsNotWhollyOneValueDoesNotRead) {
    static const wchar_t* const kNotNumbers[] = {
        L"",       L"  ",  L"abc",  L"39,8", L"116,3",  L"39.8abc",  L"7a",   L"1e400",
        L"-1e400", L"nan", L"-nan", L"inf",  L"-inf",   L"infinity", L"0x10", L"1 2",
        L"++1",    L"+-1", L"+",    L"-",    L"39.8.1", L"３９",     L"1e",
    };
    for (const wchar_t* text : kNotNumbers) {
        EXPECT_FALSE(ReadDoubleField(text)) << std::wstring(text).size() << " chars";
        EXPECT_FALSE(ReadIntField(text)) << "int";
        EXPECT_FALSE(ReadUnsignedField(text)) << "unsigned";
    }
    static const wchar_t* const kNotWhole[] = {L"7.5", L"1e2", L"2147483648", L"-2147483649",
                                               L"17 levels"};
    for (const wchar_t* text : kNotWhole) {
        EXPECT_FALSE(ReadIntField(text));
    }
    static const wchar_t* const kNotCounts[] = {L"-1", L"-0x1", L"4294967296", L"16.0"};
    for (const wchar_t* text : kNotCounts) {
        EXPECT_FALSE(ReadUnsignedField(text));
    }
}

// Regression: a corner read 116.221472 after the map and 116.221472168 after a restart. Six
// decimals whatever the way in, trailing zeros dropped.
TEST(DataExchange, ShowsCoordinatesToSixDecimals) {
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {{116.39, L"116.39"},
                 {0.0, L"0"},
                 {-0.0, L"0"},
                 {1.0 / 3.0, L"0.333333"},
                 {116.221472168, L"116.221472"},
                 {116.2214721680, L"116.221472"},
                 {116.221472, L"116.221472"},
                 {39.9999999, L"40"},
                 {-0.0000001, L"0"},
                 {-85.0511287798066, L"-85.051129"},
                 {-180.0, L"-180"},
                 {1e20, L"100000000000000000000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ShowDoubleField(c.value), c.text) << c.value;
    }
    EXPECT_EQ(ShowIntField(-2), L"-2");
    EXPECT_EQ(ShowUnsignedField(4294967295u), L"4294967295");
}

TEST(DataExchange, AShownValueReadsBackAsItself) {
    for (double value : {116.39, -33.8688, 0.0, 1.0 / 3.0, -180.0, 85.0511287798066}) {
        const std::optional<double> back = ReadDoubleField(ShowDoubleField(value));
        ASSERT_TRUE(back) << value;
        EXPECT_NEAR(*back, value, 5e-7) << value;
    }
}

}  // namespace
