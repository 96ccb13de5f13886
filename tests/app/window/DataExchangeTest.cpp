#include "app/window/DataExchange.h"

#include <gtest/gtest.h>

namespace {

TEST(DataExchange, ReadsTheLeadingValueAndIgnoresTheRest) {
    EXPECT_EQ(ReadDoubleField(L"  116.39abc"), 116.39);
    EXPECT_EQ(ReadDoubleField(L"-33.8688"), -33.8688);
    EXPECT_EQ(ReadIntField(L" -2 levels"), -2);
    EXPECT_EQ(ReadUnsignedField(L"12"), 12u);
}

TEST(DataExchange, TextThatDoesNotStartWithAValueDoesNotRead) {
    EXPECT_FALSE(ReadDoubleField(L"abc"));
    EXPECT_FALSE(ReadDoubleField(L""));
    EXPECT_FALSE(ReadIntField(L"x1"));
    EXPECT_FALSE(ReadUnsignedField(L"  "));
}

TEST(DataExchange, OnlyTheFirstCharactersAreRead) {
    // A number that starts past the first 63 characters is not seen.
    EXPECT_FALSE(ReadIntField(std::wstring(63, L' ') + L"5"));
    EXPECT_EQ(ReadIntField(std::wstring(62, L' ') + L"5"), 5);
    EXPECT_EQ(ReadDoubleField(std::wstring(398, L' ') + L"7"), 7.0);
}

TEST(DataExchange, ShowsCoordinatesWithFifteenSignificantDigits) {
    EXPECT_EQ(ShowDoubleField(116.39), L"116.39");
    EXPECT_EQ(ShowDoubleField(0.0), L"0");
    EXPECT_EQ(ShowDoubleField(1.0 / 3.0), L"0.333333333333333");
    EXPECT_EQ(ShowIntField(-2), L"-2");
    EXPECT_EQ(ShowUnsignedField(4294967295u), L"4294967295");
}

}  // namespace
