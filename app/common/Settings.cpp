#include "app/common/Settings.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/common/TileChoices.h"
#include "platform/Utf8.h"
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

constexpr const wchar_t* kAreaFileKey = L"AreaFile";

int32_t ReadSelection(const CProfileFile& file, const wchar_t* key, int32_t nItems) {
    const auto nIndex = static_cast<int32_t>(file.GetInt(kSection, key, 0));
    return nIndex >= 0 && nIndex < nItems ? nIndex : NO_SELECTION;
}

int32_t ReadSigned(const CProfileFile& file, const wchar_t* key, int32_t nDefault) {
    return static_cast<int32_t>(file.GetInt(kSection, key, nDefault));
}

constexpr const wchar_t* kRefreshDaysKey = L"RefreshDays";
constexpr const wchar_t* kConnectionsKey = L"Connections";

// Whole days, as the window offers the choice; -1 for no refresh.
std::wstring RefreshDaysText(int64_t nAgeSeconds) {
    return std::to_wstring(nAgeSeconds < 0 ? -1 : nAgeSeconds / kSecondsPerDay);
}

std::string RefreshDaysText(const CProfileFile& file) {
    return ToAnsi(file.GetString(kSection, kRefreshDaysKey, L"", 16));
}

// Read whole, unlike the older numbers: "abc" or "3x" read as 0 would refresh every tile.
// nullopt for a value that does not read; -1 for none.
std::optional<int64_t> RefreshAgeOfText(const std::string& text) {
    if (text.empty() || text == "-1") {
        return -1;
    }
    int64_t nDays = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nDays);
    const bool bWhole = ec == std::errc() && end == text.data() + text.size();
    if (!bWhole || nDays > kMaxRefreshDays || !IsRefreshAge(nDays * kSecondsPerDay)) {
        return std::nullopt;
    }
    return nDays * kSecondsPerDay;
}

int64_t ReadRefreshAge(const CProfileFile& file) {
    return RefreshAgeOfText(RefreshDaysText(file)).value_or(-1);
}

bool HasKey(const CProfileFile& file, std::wstring_view name) {
    for (const std::wstring& key : file.GetKeys(kSection)) {
        if (LowerAscii(key) == LowerAscii(std::wstring(name))) {
            return true;
        }
    }
    return false;
}

}  // namespace

CStatus RefreshDaysRefusal(const CProfileFile& file) {
    const std::string text = RefreshDaysText(file);
    if (RefreshAgeOfText(text)) {
        return COk{};
    }
    return CStatus::Failure("RefreshDays \"" + text + "\" refused: give whole days from 0 to " +
                            std::to_string(kMaxRefreshDays) + ", or -1 for no refresh");
}

CDownloadRequest FirstStartRequest(const std::filesystem::path& homeFolder) {
    CDownloadRequest request;
    // Big enough to show what a run does, small enough to finish in seconds.
    request.m_area = CGeoRect{40.1, 116.2, 39.8, 116.6};
    request.m_nMinLevel = 3;
    request.m_nMaxLevel = 7;
    request.m_saveFolder = homeFolder / "orvelle-tiles";
    return request;
}

bool HoldsRequest(const CProfileFile& file) {
    return !file.GetKeys(kSection).empty();
}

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
    request.m_areaFile = WideToUtf8(file.GetString(kSection, kAreaFileKey, L"", kFolderBuffer));
    request.m_nRefreshAgeSeconds = ReadRefreshAge(file);
    request.m_nConnections = file.GetInt(kSection, kConnectionsKey, 0);
    return request;
}

CStatus SaveSettings(const CDownloadRequest& request, const std::wstring& path) {
    const CGeoRect& area = request.m_area;
    std::vector<CProfileEntry> keys = {
        {L"LT_LON", CoordinateText(area.dWest)},
        {L"LT_LAT", CoordinateText(area.dNorth)},
        {L"RB_LON", CoordinateText(area.dEast)},
        {L"RB_LAT", CoordinateText(area.dSouth)},
        {L"MinLevel", std::to_wstring(request.m_nMinLevel)},
        {L"MaxLevel", std::to_wstring(request.m_nMaxLevel)},
        {L"MapServer", std::to_wstring(request.m_nServer)},
        {L"MapLanguage", std::to_wstring(request.m_nLanguage)},
        {L"SaveFolder", request.WideSaveFolder()},
        {L"TaskNo", std::to_wstring(static_cast<int32_t>(request.m_nTaskNo))},
        {L"SkipSaved", request.m_bSkipSaved ? L"1" : L"0"}};
    // The newer keys go in only once they were set, so that a file that never had them stays
    // byte for byte as the older keys leave it; one that had them keeps them, changed or off.
    const CProfileFile existing = ReadSettingsFile(path);
    if (request.m_nConnections != 0 || HasKey(existing, kConnectionsKey)) {
        keys.push_back({kConnectionsKey, std::to_wstring(request.m_nConnections)});
    }
    if (request.m_nRefreshAgeSeconds >= 0 || HasKey(existing, kRefreshDaysKey)) {
        keys.push_back({kRefreshDaysKey, RefreshDaysText(request.m_nRefreshAgeSeconds)});
    }
    if (!request.m_areaFile.empty() || HasKey(existing, kAreaFileKey)) {
        keys.push_back({kAreaFileKey, Utf8ToWide(request.m_areaFile.string())});
    }
    return WritePrivateProfileKeysW(kSection, keys, path);
}
