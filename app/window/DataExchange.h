// How the dialog's bound fields read and show their values: coordinates as "%lf" from the first
// 399 characters shown with 15 significant digits, levels as "%d" and the task count as "%u",
// each from the first 63 characters. Reading accepts optional leading blanks, then one value;
// text after the value is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

std::optional<double> ReadDoubleField(const std::wstring& text);
std::optional<int32_t> ReadIntField(const std::wstring& text);
std::optional<uint32_t> ReadUnsignedField(const std::wstring& text);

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
