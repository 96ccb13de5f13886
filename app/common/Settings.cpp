#include "app/common/Settings.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "app/common/TileChoices.h"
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

double ReadCoordinate(const CProfileFile& file, const wchar_t* key) {
    return LeadingNumber(ToAnsi(file.GetString(kSection, key, L"0", kCoordinateBuffer)));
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

int32_t ReadSelection(const CProfileFile& file, const wchar_t* key, int32_t nItems) {
    const auto nIndex = static_cast<int32_t>(file.GetInt(kSection, key, 0));
    return nIndex >= 0 && nIndex < nItems ? nIndex : NO_SELECTION;
}

int32_t ReadSigned(const CProfileFile& file, const wchar_t* key, int32_t nDefault) {
    return static_cast<int32_t>(file.GetInt(kSection, key, nDefault));
}

}  // namespace

CProfileFile ReadSettingsFile(const std::wstring& path) {
    CResult<CProfileFile> read = CProfileFile::Read(path);
    return read ? std::move(read.Value()) : CProfileFile();
}

CDownloadRequest LoadSettings(const std::wstring& path) {
    return LoadSettings(ReadSettingsFile(path));
}

CDownloadRequest LoadSettings(const CProfileFile& file) {
    const CDownloadRequest defaults;
    CDownloadRequest request;
    request.m_area.dWest = ReadCoordinate(file, L"LT_LON");
    request.m_area.dNorth = ReadCoordinate(file, L"LT_LAT");
    request.m_area.dEast = ReadCoordinate(file, L"RB_LON");
    request.m_area.dSouth = ReadCoordinate(file, L"RB_LAT");
    request.m_nMinLevel = ReadSigned(file, L"MinLevel", defaults.m_nMinLevel);
    request.m_nMaxLevel = ReadSigned(file, L"MaxLevel", defaults.m_nMaxLevel);
    request.m_nServer = ReadSelection(file, L"MapServer", kTileUrlServers);
    request.m_nLanguage = ReadSelection(file, L"MapLanguage", kTileUrlLanguages);
    request.SetWideSaveFolder(file.GetString(kSection, L"SaveFolder", L"", kFolderBuffer));
    request.m_nTaskNo = file.GetInt(kSection, L"TaskNo", static_cast<int32_t>(defaults.m_nTaskNo));
    request.m_bSkipSaved = file.GetInt(kSection, L"SkipSaved", 0) != 0;
    request.m_nConnections = file.GetInt(kSection, L"Connections", 0);
    return request;
}

CStatus SaveSettings(const CDownloadRequest& request, const std::wstring& path) {
    const CGeoRect& area = request.m_area;
    const CStatus written = WritePrivateProfileKeysW(
        kSection,
        {{L"LT_LON", CoordinateText(area.dWest)},
         {L"LT_LAT", CoordinateText(area.dNorth)},
         {L"RB_LON", CoordinateText(area.dEast)},
         {L"RB_LAT", CoordinateText(area.dSouth)},
         {L"MinLevel", std::to_wstring(request.m_nMinLevel)},
         {L"MaxLevel", std::to_wstring(request.m_nMaxLevel)},
         {L"MapServer", std::to_wstring(request.m_nServer)},
         {L"MapLanguage", std::to_wstring(request.m_nLanguage)},
         {L"SaveFolder", request.WideSaveFolder()},
         {L"TaskNo", std::to_wstring(static_cast<int32_t>(request.m_nTaskNo))},
         {L"SkipSaved", request.m_bSkipSaved ? L"1" : L"0"}},
        path);
    // Written only when set, so that a file of the window's keys stays as it was.
    if (!written || request.m_nConnections == 0) {
        return written;
    }
    return WritePrivateProfileKeysW(
        kSection, {{L"Connections", std::to_wstring(request.m_nConnections)}}, path);
}
