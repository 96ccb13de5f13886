/*
 * Turns the parsed command line (m_line's values, and m_set's options with their counts) into
 * CDownloadOptions. Build runs BuildRequest, then TakeRun. BuildRequest starts from the settings
 * file, or from a default request, and then overlays the area, levels, choices, tile lists and
 * shard. An option changes the request only when given on the line (count() > 0); otherwise the
 * file's value stays. Each step returns a CStatus, and the first failure ends the build with a
 * message naming the option.
 */
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <tuple>

#include "app/common/PlaceholderSettings.h"
#include "app/common/Settings.h"
#include "app/common/TileChoices.h"
#include "app/fetch/DownloadOptions.h"
#include "app/fetch/DownloadSummary.h"
#include "engine/area/AreaFile.h"
#include "engine/hosts/TileLocation.h"
#include "platform/Utf8.h"
#include "support/UrlMask.h"

namespace {

bool FileReadable(const std::string& path) {
    // Only whether the file opens is checked; its contents are read later by ReadSettingsFile.
    std::ifstream file(path);
    return file.good();
}

bool ParseNumber(const std::string& text, int64_t& nValue) {
    // The whole text must be consumed: "12x" and "" fail. std::from_chars takes a leading '-' but
    // not a '+'.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    return ec == std::errc() && end == text.data() + text.size();
}

// "I/N" with 0 <= I < N.
bool ParseShard(const std::string& text, CShard& shard) {
    const size_t slash = text.find('/');
    // Example: "2/4" gives index 2 of 4. "4/4", "0/0" and "/4" fail; the last fails because its
    // empty prefix does not parse.
    return slash != std::string::npos && ParseNumber(text.substr(0, slash), shard.nIndex) &&
           ParseNumber(text.substr(slash + 1), shard.nCount) && shard.nCount >= 1 &&
           shard.nIndex >= 0 && shard.nIndex < shard.nCount;
}

// "30d", "12h", "45m", "90s" or "0" in seconds; nullopt for anything else or more than the
// longest refresh age.
std::optional<int64_t> ParseDuration(const std::string& text) {
    // Handled apart, since the loop below needs a unit letter after the number.
    if (text == "0") {
        return 0;
    }
    static const std::pair<char, int64_t> kUnits[] = {
        {'d', kSecondsPerDay}, {'h', 3600}, {'m', 60}, {'s', 1}};
    for (const auto& [cUnit, nSeconds] : kUnits) {
        int64_t nCount = 0;
        // Example: "30d" parses 30, which passes the overflow guard, and 30 * 86400 must pass
        // IsRefreshAge. "30" ends in no unit letter and "d" is too short, so both give nullopt.
        if (text.size() >= 2 && text.back() == cUnit &&
            ParseNumber(text.substr(0, text.size() - 1), nCount) &&
            nCount <= INT64_MAX / nSeconds && IsRefreshAge(nCount * nSeconds)) {
            return nCount * nSeconds;
        }
    }
    return std::nullopt;
}

// The area does not matter for a tile list; a valid one lets the window's checks judge the
// rest of the request (folder, server, language, workers) all the same.
void UseAnyValidArea(CDownloadRequest& request) {
    // Both levels are set to kCoarsestLevel, so the level range is valid too.
    request.m_area = CGeoRect();
    request.m_nMinLevel = request.m_nMaxLevel = kCoarsestLevel;
}

}  // namespace

// The request starts as the settings file has it, or as a missing file gives it: values not on
// the command line come from there.
CStatus CDownloadArguments::StartRequest(CDownloadOptions& options) const {
    // Without --settings, the request starts as a default CDownloadRequest.
    if (m_line.strSettings.empty()) {
        options.request = CDownloadRequest();
        return COk{};
    }
    // A named file that cannot be opened is refused, rather than read as defaults.
    if (!FileReadable(m_line.strSettings)) {
        return CStatus::Failure("--settings: cannot read " + m_line.strSettings);
    }
    // Kept in the options, so that the tile hosts, placeholders and refusal checks read this same
    // file later.
    options.strSettings = Utf8ToWide(m_line.strSettings);
    options.settingsFile = ReadSettingsFile(options.strSettings);
    // The folder's name would read with U+FFFD in place of its bytes: another folder.
    if (m_set.pOutput != nullptr && m_set.pOutput->count() == 0 &&
        !options.settingsFile.IsValueUtf8(L"DownLoadCfg", L"SaveFolder")) {
        return CStatus::Failure("--settings " + m_line.strSettings +
                                ": SaveFolder is not valid UTF-8; write the file in UTF-8 "
                                "or give --output");
    }
    // Read alone, such a value turns the refresh off: refused as the option refuses it.
    if (m_set.pRefresh != nullptr && m_set.pRefresh->count() == 0) {
        if (const CStatus refresh = RefreshDaysRefusal(options.settingsFile); !refresh) {
            return CStatus::Failure("--settings " + m_line.strSettings + ": " + refresh.Reason());
        }
    }
    // The request takes every value of the file; the steps after this replace only what the line
    // gives.
    options.request = LoadSettings(options.settingsFile);
    return COk{};
}

// The area file of the line, or of the settings file when the line names no area at all.
CStatus CDownloadArguments::TakeAreaFile(CDownloadOptions& options) const {
    CDownloadRequest& request = options.request;
    if (m_set.pBuffer->count() > 0) {
        // Written as a negated range test, so NaN fails both comparisons and is refused too.
        if (!(m_line.dBufferMeters > 0 && m_line.dBufferMeters <= kMaxBufferMeters)) {
            return CStatus::Failure(
                "--buffer: give the corridor's width on each side in metres, more than 0 and at "
                "most 100000 (100 km)");
        }
        if (m_set.pArea->count() == 0) {
            // The buffer widens the area file's shape, so it means nothing without --area.
            return CStatus::Failure("--buffer goes with --area");
        }
        request.m_dBufferMeters = m_line.dBufferMeters;
    }
    const bool bCorners = m_set.pWest->count() + m_set.pNorth->count() + m_set.pEast->count() +
                              m_set.pSouth->count() >
                          0;
    if (m_set.pArea->count() == 0) {
        // Corners or a tile list on the line push out an area file that came from the settings
        // file.
        if (bCorners || !m_line.tilesFrom.empty()) {
            request.m_areaFile.clear();
        }
        return COk{};
    }
    // A corner together with --area is refused, naming the first corner given.
    for (CLI::Option* pCorner : {m_set.pWest, m_set.pNorth, m_set.pEast, m_set.pSouth}) {
        if (pCorner->count() > 0) {
            return CStatus::Failure("--area takes the area from the file: leave out " +
                                    pCorner->get_name());
        }
    }
    if (!m_line.tilesFrom.empty()) {
        return CStatus::Failure("--tiles-from takes its tiles from the file: leave out --area");
    }
    request.m_areaFile = m_line.strArea;
    return COk{};
}

CStatus CDownloadArguments::TakeArea(CDownloadOptions& options) const {
    // Returns early on failure, or when an area file is now in use, from the line or the settings
    // file. Such an area needs no corners.
    if (CStatus file = TakeAreaFile(options); !file || !options.request.m_areaFile.empty()) {
        return file;
    }
    const bool bList = !m_line.tilesFrom.empty();
    if (bList) {
        // A tile list gives its own tiles and levels, so any corner, level or zoom option is
        // refused.
        for (CLI::Option* pArea :
             {m_set.pWest, m_set.pNorth, m_set.pEast, m_set.pSouth, m_set.pMinLevel,
              m_set.pMaxLevel, m_set.pMinZoom, m_set.pMaxZoom}) {
            if (pArea->count() > 0) {
                return CStatus::Failure("--tiles-from takes its tiles from the file: leave out " +
                                        pArea->get_name());
            }
        }
    }
    CGeoRect& area = options.request.m_area;
    // One table of option, value and target, so the four corners are handled alike.
    struct {
        CLI::Option* pOption;
        const double* pFrom;
        double* pTo;
    } const coordinates[] = {{m_set.pWest, &m_line.dWest, &area.dWest},
                             {m_set.pNorth, &m_line.dNorth, &area.dNorth},
                             {m_set.pEast, &m_line.dEast, &area.dEast},
                             {m_set.pSouth, &m_line.dSouth, &area.dSouth}};
    for (const auto& c : coordinates) {
        if (c.pOption->count() > 0) {
            *c.pTo = *c.pFrom;
        } else if (m_line.strSettings.empty() && !bList) {
            return CStatus::Failure(c.pOption->get_name() +
                                    " is required (or take it from --settings FILE)");
        }
    }
    return COk{};
}

// The level range, from the levels or from the zooms (either pair, not both). bOptional: a
// settings file or a tile list gives what the line leaves out.
CStatus CDownloadArguments::TakeLevels(bool bOptional, CDownloadOptions& options) const {
    CDownloadRequest& request = options.request;
    const bool bLevels = m_set.pMinLevel->count() > 0 || m_set.pMaxLevel->count() > 0;
    options.bZooms = m_set.pMinZoom->count() > 0 || m_set.pMaxZoom->count() > 0;
    // Either pair of options may be given, but a mix of the two is refused.
    if (bLevels && options.bZooms) {
        return CStatus::Failure(
            "give the levels either as --min-level and --max-level or as --min-zoom and "
            "--max-zoom, not both");
    }
    if (options.bZooms) {
        if (m_set.pMinZoom->count() == 0 || m_set.pMaxZoom->count() == 0) {
            return CStatus::Failure("--min-zoom and --max-zoom go together");
        }
        // The finest zoom is the lowest level.
        request.m_nMinLevel = ZoomOfLevel(m_line.nMaxZoom);
        // Example: --min-zoom 3 --max-zoom 10 sets the minimum level from zoom 10 and the maximum
        // level from zoom 3.
        request.m_nMaxLevel = ZoomOfLevel(m_line.nMinZoom);
        return COk{};
    }
    for (auto [pOption, nFrom, pTo] :
         {std::tuple{m_set.pMinLevel, m_line.nMinLevel, &request.m_nMinLevel},
          std::tuple{m_set.pMaxLevel, m_line.nMaxLevel, &request.m_nMaxLevel}}) {
        // A level that is given replaces the file's value. One left out is refused only when
        // bOptional is false.
        if (pOption->count() > 0) {
            *pTo = nFrom;
        } else if (!bOptional) {
            return CStatus::Failure(pOption->get_name() +
                                    " is required (or take it from --settings FILE)");
        }
    }
    return COk{};
}

// Server, language, workers, connections, skipping and folder: each as given, else as the file has
// it.
void CDownloadArguments::TakeChoices(CDownloadOptions& options) const {
    CDownloadRequest& request = options.request;
    if (m_set.pServer->count() > 0) {
        // The line counts servers from 1 and the request from 0. Example: --server 3 gives 2, and
        // a number outside 1 to kTileUrlServers gives NO_SELECTION, left to the request's checks.
        request.m_nServer = m_line.nServer >= 1 && m_line.nServer <= kTileUrlServers
                                ? m_line.nServer - 1
                                : NO_SELECTION;
    }
    if (m_set.pLanguage->count() > 0) {
        request.m_nLanguage = LanguageOfCode(m_line.strLanguage);
    }
    if (m_set.pWorkers->count() > 0) {
        request.m_nTaskNo = m_line.nWorkers;
    }
    if (m_set.pConnections->count() > 0) {
        request.m_nConnections = m_line.nConnections;
    }
    // The skip and output options may be null, unlike the others; when null, the file's values
    // stay.
    if (m_set.pSkipSaved != nullptr && m_set.pSkipSaved->count() > 0) {
        request.m_bSkipSaved = m_line.bSkipSaved;
    }
    if (m_set.pOutput != nullptr && m_set.pOutput->count() > 0) {
        request.m_saveFolder = m_line.strOutput;
    }
}

CStatus CDownloadArguments::TakeShard(CDownloadOptions& options) const {
    options.bSharded = !m_line.strShard.empty();
    // An empty --shard leaves the run unsharded, and ParseShard is not called.
    if (options.bSharded && !ParseShard(m_line.strShard, options.shard)) {
        return CStatus::Failure("--shard " + m_line.strShard +
                                ": give I/N with N at least 1 and I from 0 to N-1, such as 0/4");
    }
    return COk{};
}

CStatus CDownloadArguments::TakeRun(CDownloadOptions& options) const {
    if (options.bSharded && !m_line.strMbtiles.empty()) {
        // Each shard would pack the folder while the others still fill it.
        return CStatus::Failure(
            "--mbtiles does not go with --shard: pack the folder once every shard has ended "
            "(orvelle-fetch pack FOLDER FILE)");
    }
    // Retry values come from the line in every case, with no fallback to the settings file.
    options.retry.nRetries = m_line.nRetries;
    options.retry.nBaseDelayMs = m_line.nRetryDelayMs;
    // Headers, then placeholders, then refresh; each step runs only when the one before it
    // succeeded.
    CStatus status = TakeHeaders(options);
    if (status) {
        status = TakePlaceholders(options);
    }
    return status ? TakeRefresh(options) : status;
}

// The settings file's placeholders, then the line's.
CStatus CDownloadArguments::TakePlaceholders(CDownloadOptions& options) const {
    // Filled from the settings file first, then from the line's files, all into one set.
    auto pImages = std::make_shared<CPlaceholderImages>();
    if (!m_line.strSettings.empty()) {
        if (const CStatus read = ReadPlaceholderSettings(options.settingsFile, *pImages); !read) {
            return CStatus::Failure("--settings " + m_line.strSettings + ": " + read.Reason());
        }
    }
    std::vector<std::filesystem::path> files;
    for (const std::string& strFile : m_line.placeholders) {
        files.push_back(PathOfUtf8(strFile));
    }
    if (const CStatus added = AddPlaceholders(files, m_line.placeholderHeaders, *pImages); !added) {
        return added;
    }
    // An empty set leaves pPlaceholders as m_given had it.
    if (!pImages->Empty()) {
        options.pPlaceholders = std::move(pImages);
    }
    // Only empty, keep or skip pass; empty keeps blank tiles, like keep.
    if (!m_line.strBlank.empty() && m_line.strBlank != "keep" && m_line.strBlank != "skip") {
        return CStatus::Failure("--blank " + m_line.strBlank + ": give keep or skip");
    }
    options.bSkipBlank = m_line.strBlank == "skip";
    return COk{};
}

// A refused line is named with its value masked: values are keys and tokens as often as not.
CStatus CDownloadArguments::TakeHeaders(CDownloadOptions& options) const {
    for (const std::string& strLine : m_line.headers) {
        // Each header line is checked as it is added, and the first refused line ends the loop.
        const CStatus added = options.headers.Add(strLine);
        if (!added) {
            // The value is masked, and control characters are escaped, before the line is quoted.
            return CStatus::Failure("--header \"" + ControlsEscaped(MaskHeaderValue(strLine)) +
                                    "\" refused: " + added.Reason());
        }
    }
    return COk{};
}

CStatus CDownloadArguments::TakeRefresh(CDownloadOptions& options) const {
    // Without the option, the refresh age stays as the settings file gave it.
    if (m_set.pRefresh->count() == 0) {
        return COk{};
    }
    const std::optional<int64_t> nSeconds = ParseDuration(m_line.strRefreshOlderThan);
    if (!nSeconds) {
        return CStatus::Failure("--refresh-older-than " + m_line.strRefreshOlderThan +
                                ": give a number with d (days), h (hours), m (minutes) or s "
                                "(seconds), such as 30d or 12h, up to " +
                                std::to_string(kMaxRefreshDays) +
                                "d; 0 refreshes every saved tile");
    }
    // Stored in seconds. Example: 12h gives 43200.
    options.request.m_nRefreshAgeSeconds = *nSeconds;
    return COk{};
}

CResult<CDownloadOptions> CDownloadArguments::Build() const {
    // The request's steps come first; TakeRun then adds the run's options to the value they built.
    CResult<CDownloadOptions> options = BuildRequest();
    if (!options) {
        return options;
    }
    const CStatus status = TakeRun(options.Value());
    if (!status) {
        return CResult<CDownloadOptions>::Failure(status.Reason());
    }
    return options;
}

CResult<CDownloadOptions> CDownloadArguments::BuildRequest() const {
    // Starts from m_given, the options the line has already filled.
    CDownloadOptions options = m_given;
    options.mbtiles = m_line.strMbtiles;
    const bool bList = !m_line.tilesFrom.empty();
    CStatus status = StartRequest(options);
    if (status) {
        status = TakeArea(options);
    }
    if (status) {
        // A settings file or a tile list makes the levels optional, since either one can supply
        // them.
        status = TakeLevels(!m_line.strSettings.empty() || bList, options);
    }
    // --subdomains without --url-template is refused before any template is looked at.
    if (status && m_set.pSubdomains->count() > 0 && m_set.pUrlTemplate->count() == 0) {
        status = CStatus::Failure("--subdomains goes with --url-template");
    }
    if (status) {
        status = CheckServiceOptions();
    }
    if (!status) {
        return CResult<CDownloadOptions>::Failure(status.Reason());
    }
    options.strUrlTemplate = m_line.strUrlTemplate;
    options.strSubdomains = m_line.strSubdomains;
    TakeChoices(options);
    if (bList) {
        // A tile list replaces the area with a valid one, so the request's checks still pass, and
        // keeps its paths as UTF-8 filesystem paths.
        UseAnyValidArea(options.request);
        for (const std::string& strList : m_line.tilesFrom) {
            options.tilesFrom.push_back(PathOfUtf8(strList));
        }
    }
    // The shard is parsed last, after everything else in the request has been accepted.
    status = TakeShard(options);
    if (!status) {
        return CResult<CDownloadOptions>::Failure(status.Reason());
    }
    return options;
}
