// How the dialog's bound fields read and show their values: coordinates as decimal numbers shown
// to six decimals, levels as whole numbers and the task count as a whole number of
// at least zero. A field reads whole, blanks around the value aside, or not at all: "39,8",
// "39.8abc", "7a", "0x10", "nan", "inf" and values past the type's range do not read. The reading
// does not depend on the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

std::optional<double> ReadDoubleField(const std::wstring& text);
std::optional<int32_t> ReadIntField(const std::wstring& text);
std::optional<uint32_t> ReadUnsignedField(const std::wstring& text);

// A corner to six decimals (about 0.1 m), trailing zeros dropped: "116.221472", "116.2", "-85".
// Every way a corner reaches a field (the settings file, an area's box, the map) goes through
// here, so a corner reads the same from one run to the next.
std::wstring ShowDoubleField(double value);
std::wstring ShowIntField(int32_t value);
std::wstring ShowUnsignedField(uint32_t value);

// The messages shown when a field does not read, in Chinese.
inline constexpr const wchar_t* kNotANumberMessage = L"请输入一个数字。";
inline constexpr const wchar_t* kNotAnIntegerMessage = L"请输入一个整数。";
inline constexpr const wchar_t* kNotAPositiveIntegerMessage = L"请输入一个正整数。";

// What a field that does not read must hold.
enum class EFieldValue { Number, Integer, PositiveInteger };

// "Top Left Longitude: please enter a number." in English, else the field's name followed by the
// Chinese message above.
std::wstring FieldMessage(const std::wstring& fieldName, EFieldValue eValue, bool bEnglish);
