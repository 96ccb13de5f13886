#include "app/window/DataExchange.h"

#include <cwchar>

namespace {

template <typename T>
std::optional<T> ScanField(const std::wstring& text, size_t nMaxChars, const wchar_t* format) {
    const std::wstring head = text.substr(0, nMaxChars);
    T value{};
    if (std::swscanf(head.c_str(), format, &value) != 1) {
        return std::nullopt;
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
    return ScanField<double>(text, 399, L"%lf");
}

std::optional<int32_t> ReadIntField(const std::wstring& text) {
    return ScanField<int32_t>(text, 63, L"%d");
}

std::optional<uint32_t> ReadUnsignedField(const std::wstring& text) {
    return ScanField<uint32_t>(text, 63, L"%u");
}

std::wstring ShowDoubleField(double value) {
    return Print(L"%.*g", 15, value);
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
