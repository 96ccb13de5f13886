#include "app/window/DataExchange.h"

#include <charconv>
#include <cmath>
#include <cwchar>
#include <string>
#include <type_traits>

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// The field's text without the blanks around it, as plain ASCII; nullopt when a character is
// not ASCII, which no number holds.
std::optional<std::string> TrimmedAscii(const std::wstring& text) {
    size_t nFirst = 0;
    size_t nEnd = text.size();
    while (nFirst < nEnd && IsBlank(text[nFirst])) {
        ++nFirst;
    }
    while (nEnd > nFirst && IsBlank(text[nEnd - 1])) {
        --nEnd;
    }
    std::string ascii;
    for (size_t i = nFirst; i < nEnd; ++i) {
        if (static_cast<uint32_t>(text[i]) > 0x7f) {
            return std::nullopt;
        }
        ascii += static_cast<char>(text[i]);
    }
    // from_chars takes no '+'; a user may well type one.
    if (ascii.size() > 1 && ascii.front() == '+' && ascii[1] != '-' && ascii[1] != '+') {
        ascii.erase(0, 1);
    }
    return ascii;
}

// The whole text is the value or there is none: a value cut from "39,8" or "39.8abc" would start
// a run of an area the user never asked for. from_chars is used for its independence of the
// locale, which a window toolkit may set to one with a decimal comma.
template <typename T>
std::optional<T> ReadWhole(const std::wstring& text) {
    const std::optional<std::string> ascii = TrimmedAscii(text);
    if (!ascii || ascii->empty()) {
        return std::nullopt;
    }
    const char* pEnd = ascii->data() + ascii->size();
    T value{};
    std::from_chars_result result{};
    if constexpr (std::is_floating_point_v<T>) {
        result = std::from_chars(ascii->data(), pEnd, value, std::chars_format::general);
    } else {
        result = std::from_chars(ascii->data(), pEnd, value);
    }
    if (result.ec != std::errc() || result.ptr != pEnd) {
        return std::nullopt;
    }
    if constexpr (std::is_floating_point_v<T>) {
        // "nan" and "inf" read as numbers, but no field can take them.
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::wstring Print(const wchar_t* format, auto... values) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, values...);
    return buffer;
}

}  // namespace

std::optional<double> ReadDoubleField(const std::wstring& text) {
    return ReadWhole<double>(text);
}

std::optional<int32_t> ReadIntField(const std::wstring& text) {
    return ReadWhole<int32_t>(text);
}

std::optional<uint32_t> ReadUnsignedField(const std::wstring& text) {
    return ReadWhole<uint32_t>(text);
}

std::wstring ShowDoubleField(double value) {
    // to_chars, as the reading, holds to the '.' whatever the locale.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (ec != std::errc()) {
        return L"0";
    }
    std::wstring text(buffer, end);
    if (text.find(L'.') != std::wstring::npos) {
        text.erase(text.find_last_not_of(L'0') + 1);
        if (text.back() == L'.') {
            text.pop_back();
        }
    }
    return text == L"-0" ? L"0" : text;
}

std::wstring ShowIntField(int32_t value) {
    return Print(L"%d", value);
}

std::wstring ShowUnsignedField(uint32_t value) {
    return Print(L"%u", value);
}

std::wstring FieldMessage(const std::wstring& fieldName, EFieldValue eValue, bool bEnglish) {
    const wchar_t* english = L"please enter a positive whole number.";
    const wchar_t* chinese = kNotAPositiveIntegerMessage;
    if (eValue == EFieldValue::Number) {
        english = L"please enter a number.";
        chinese = kNotANumberMessage;
    } else if (eValue == EFieldValue::Integer) {
        english = L"please enter a whole number.";
        chinese = kNotAnIntegerMessage;
    }
    return fieldName + L": " + (bEnglish ? english : chinese);
}
