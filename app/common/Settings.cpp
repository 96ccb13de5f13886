#include "app/common/Settings.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/Profile.h"
#include "support/StringUtil.h"

namespace {

constexpr const wchar_t* kSection = L"DownLoadCfg";
constexpr size_t kCoordinateBuffer = 20;
constexpr size_t kFolderBuffer = 260;

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What atof makes of the text in the C locale: blanks skipped, the longest leading number
// (decimal, hexadecimal, inf or nan) taken, 0.0 when there is none. Written out so that a
// locale with a decimal comma, which a window toolkit may install, cannot change the reading.
double LeadingNumber(std::string_view text) {
    while (!text.empty() && IsCSpace(text.front())) {
        text.remove_prefix(1);
    }
    bool bNegative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bNegative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        format = std::chars_format::hex;
    }
    double dValue = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dValue, format);
    if (ec == std::errc::result_out_of_range) {
        // Only a far exponent gets here: a negative one underflows to zero, a positive one
        // overflows to infinity, as strtod gives them.
        const bool bTiny =
            std::string_view(text.data(), static_cast<size_t>(end - text.data())).find('-') !=
            std::string_view::npos;
        dValue = bTiny ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        dValue = 0.0;
    }
    return bNegative ? -dValue : dValue;
}

double ReadCoordinate(const wchar_t* key, const std::wstring& path) {
    const std::wstring text =
        GetPrivateProfileStringW(kSection, key, L"0", kCoordinateBuffer, path);
    return LeadingNumber(ToAnsi(text));
}

// "%.10lf" in the C locale.
std::wstring CoordinateText(double dValue) {
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, dValue, std::chars_format::fixed, 10);
    if (ec != std::errc()) {
        return L"0";
    }
    return std::wstring(buffer, end);
}

int32_t ReadSelection(const wchar_t* key, int32_t nItems, const std::wstring& path) {
    const auto nIndex = static_cast<int32_t>(GetPrivateProfileIntW(kSection, key, 0, path));
    return nIndex >= 0 && nIndex < nItems ? nIndex : NO_SELECTION;
}

bool WriteKey(const wchar_t* key, const std::wstring& value, const std::wstring& path) {
    return WritePrivateProfileStringW(kSection, key, value, path);
}

}  // namespace

CSettingsValues LoadSettings(const std::wstring& path) {
    const CSettingsValues defaults;
    CSettingsValues values;
    values.m_dLtLon = ReadCoordinate(L"LT_LON", path);
    values.m_dLtLat = ReadCoordinate(L"LT_LAT", path);
    values.m_dRbLon = ReadCoordinate(L"RB_LON", path);
    values.m_dRbLat = ReadCoordinate(L"RB_LAT", path);
    values.m_nMinLevel = static_cast<int32_t>(
        GetPrivateProfileIntW(kSection, L"MinLevel", defaults.m_nMinLevel, path));
    values.m_nMaxLevel = static_cast<int32_t>(
        GetPrivateProfileIntW(kSection, L"MaxLevel", defaults.m_nMaxLevel, path));
    values.m_nServer = ReadSelection(L"MapServer", kTileUrlServers, path);
    values.m_nLanguage = ReadSelection(L"MapLanguage", kTileUrlLanguages, path);
    values.m_strSaveFolder =
        GetPrivateProfileStringW(kSection, L"SaveFolder", L"", kFolderBuffer, path);
    values.m_nTaskNo =
        GetPrivateProfileIntW(kSection, L"TaskNo", static_cast<int32_t>(defaults.m_nTaskNo), path);
    values.m_bSkipSaved = GetPrivateProfileIntW(kSection, L"SkipSaved", 0, path) != 0;
    return values;
}

bool SaveSettings(const CSettingsValues& values, const std::wstring& path) {
    // Every key is attempted, as each is a write of its own.
    bool bAll = WriteKey(L"LT_LON", CoordinateText(values.m_dLtLon), path);
    bAll = WriteKey(L"LT_LAT", CoordinateText(values.m_dLtLat), path) && bAll;
    bAll = WriteKey(L"RB_LON", CoordinateText(values.m_dRbLon), path) && bAll;
    bAll = WriteKey(L"RB_LAT", CoordinateText(values.m_dRbLat), path) && bAll;
    bAll = WriteKey(L"MinLevel", std::to_wstring(values.m_nMinLevel), path) && bAll;
    bAll = WriteKey(L"MaxLevel", std::to_wstring(values.m_nMaxLevel), path) && bAll;
    bAll = WriteKey(L"MapServer", std::to_wstring(values.m_nServer), path) && bAll;
    bAll = WriteKey(L"MapLanguage", std::to_wstring(values.m_nLanguage), path) && bAll;
    bAll = WriteKey(L"SaveFolder", values.m_strSaveFolder, path) && bAll;
    bAll =
        WriteKey(L"TaskNo", std::to_wstring(static_cast<int32_t>(values.m_nTaskNo)), path) && bAll;
    bAll = WriteKey(L"SkipSaved", values.m_bSkipSaved ? L"1" : L"0", path) && bAll;
    return bAll;
}

CDownloadRequest RequestFromSettings(const CSettingsValues& values) {
    CDownloadRequest request;
    request.m_dLtLat = values.m_dLtLat;
    request.m_dLtLon = values.m_dLtLon;
    request.m_dRbLat = values.m_dRbLat;
    request.m_dRbLon = values.m_dRbLon;
    request.m_nMinLevel = values.m_nMinLevel;
    request.m_nMaxLevel = values.m_nMaxLevel;
    request.m_strSaveFolder = values.m_strSaveFolder;
    request.m_nTaskNo = values.m_nTaskNo;
    request.m_nServer = values.m_nServer;
    request.m_nLanguage = values.m_nLanguage;
    return request;
}
