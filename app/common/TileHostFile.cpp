#include "app/common/TileHostFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "app/common/TileChoices.h"
#include "app/common/TileHostServices.h"
#include "engine/hosts/TileHost.h"
#include "engine/hosts/TileLocation.h"
#include "engine/hosts/TileUrlTemplate.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"
#include "support/UrlMask.h"

namespace {

// Long enough for any path or host; a value that fills it was cut and is refused.
constexpr size_t kValueBuffer = 4096;
constexpr size_t kMaxShownLength = 80;
constexpr size_t kMaxNameLength = 40;

// The section is read through the settings file's wide interface; its values go on in UTF-8.
std::string ReadValue(const std::string& key, const CProfileFile& file) {
    return WideToUtf8(file.GetString(g_szTileHostSection, Utf8ToWide(key), L"", kValueBuffer));
}

// Characters, not bytes: the file's reader cuts a value at the buffer's size in characters.
size_t CharacterCount(const std::string& value) {
    return static_cast<size_t>(std::count_if(value.begin(), value.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool WasCut(const std::string& value) {
    return CharacterCount(value) >= kValueBuffer - 1;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The value as a message can show it: control characters as \xNN, cut to a readable length
// (in characters of the message, never inside one).
std::string Shown(const std::string& value) {
    std::string shown;
    size_t nShown = 0;  // characters in shown
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool bLead = (byte & 0xC0) != 0x80;
        if (bLead && nShown >= kMaxShownLength) {
            return shown + "...";
        }
        if (IsControl(byte)) {
            char escaped[8];
            nShown += static_cast<size_t>(
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte)));
            shown += escaped;
        } else {
            nShown += bLead ? 1 : 0;
            shown += c;
        }
    }
    return shown;
}

std::string SectionPrefix() {
    return "[" + WideToUtf8(g_szTileHostSection) + "] ";
}

std::string Refusal(const std::string& key, const std::string& value, const std::string& reason,
                    const std::string& fallback) {
    return SectionPrefix() + key + " \"" + Shown(value) + "\" refused: " + reason + "; " + fallback;
}

// The subdomains for {s} of an entry: its own key first, then the one key for all entries.
// A refused list gives its message and counts as none.
std::vector<std::string> ReadSubdomains(const std::string& slotKey, const CProfileFile& file,
                                        std::vector<std::string>& messages) {
    for (const std::string& key : {slotKey + "_Subdomains", std::string("Subdomains")}) {
        const std::string value = ReadValue(key, file);
        if (value.empty()) {
            continue;
        }
        CResult<std::vector<std::string>> list = CTileUrlTemplate::ParseSubdomains(value);
        if (list) {
            return std::move(list.Value());
        }
        // The list for all entries is named once, not for every entry that reads it.
        const std::string message = Refusal(key, value, list.Reason(), "no subdomains are used");
        if (std::find(messages.begin(), messages.end(), message) == messages.end()) {
            messages.push_back(message);
        }
        return {};
    }
    return {};
}

// The entry's template or host; the reason it is refused otherwise.
CStatus SetHostOrTemplate(int32_t nLanguage, int32_t nServer, const std::string& value,
                          const std::vector<std::string>& subdomains, const CTileHost& fallback,
                          CTileHostSettings& settings) {
    if (WasCut(value)) {
        return CStatus::Failure("it is too long");
    }
    if (CTileUrlTemplate::IsTemplateText(value)) {
        const CResult<CTileUrlTemplate> urlTemplate = CTileUrlTemplate::Parse(value, subdomains);
        if (!urlTemplate) {
            return CStatus::Failure(urlTemplate.Reason());
        }
        settings.hosts.SetUrlTemplate(nLanguage, nServer, *urlTemplate);
        return COk{};
    }
    const CResult<CTileHost> host = value.empty() ? fallback : CTileHost::Parse(value);
    if (!host) {
        return CStatus::Failure(host.Reason());
    }
    settings.hosts.SetHost(nLanguage, nServer, *host);
    return COk{};
}

void ReadHost(int32_t nLanguage, int32_t nServer, const CProfileFile& file,
              CTileHostSettings& settings) {
    const std::string key = TileHostKey(nLanguage, nServer);
    const std::string value = ReadValue(key, file);
    const CTileHost fallback = DefaultTileHost(nLanguage, nServer);
    // Read for every entry, so that a bad list is named even where no template uses it.
    const std::vector<std::string> subdomains = ReadSubdomains(key, file, settings.messages);
    const CStatus set =
        SetHostOrTemplate(nLanguage, nServer, value, subdomains, fallback, settings);
    if (!set) {
        settings.messages.push_back(
            Refusal(key, MaskUrl(value, value), set.Reason(), "using " + fallback.Base()));
        settings.hosts.SetHost(nLanguage, nServer, fallback);
    }
}

// A name the window's server list shows for an entry; a refused one keeps "Server1" and so on.
void ReadServerName(int32_t nLanguage, int32_t nServer, const CProfileFile& file,
                    CTileHostSettings& settings) {
    const std::string key = TileHostKey(nLanguage, nServer) + "_Name";
    const std::string value = ReadValue(key, file);
    if (value.empty()) {
        return;
    }
    const bool bControl = std::any_of(value.begin(), value.end(), [](char c) {
        return IsControl(static_cast<unsigned char>(c));
    });
    if (bControl || CharacterCount(value) > kMaxNameLength) {
        settings.messages.push_back(Refusal(
            key, value,
            bControl ? "control characters are not allowed"
                     : "a name has at most " + std::to_string(kMaxNameLength) + " characters",
            "showing " + ServerName(nServer)));
        return;
    }
    settings.serverNames[nLanguage][nServer] = value;
}

// The lines of one Headers key; a refused line refuses the key, whose lines are then not sent.
// Values are masked in the message: they hold keys as often as a URL's query does.
std::optional<CHttpHeaderLines> ReadHeaderKey(const std::string& key, const CProfileFile& file,
                                              std::vector<std::string>& messages) {
    const std::string value = ReadValue(key, file);
    CHttpHeaderLines lines;
    for (const std::string& line : SplitHeaderList(value)) {
        const CStatus added = lines.Add(line);
        if (!added) {
            messages.push_back(SectionPrefix() + key + " \"" + Shown(MaskHeaderValue(line)) +
                               "\" refused: " + added.Reason() +
                               "; the key's headers are not sent");
            return std::nullopt;
        }
    }
    return lines;
}

// Headers for every entry, then the entry's own, which replace those of the same name.
void ReadHeaders(const CProfileFile& file, CTileHostSettings& settings) {
    const std::optional<CHttpHeaderLines> all = ReadHeaderKey("Headers", file, settings.messages);
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            CHttpHeaderLines lines = all.value_or(CHttpHeaderLines());
            if (const std::optional<CHttpHeaderLines> own = ReadHeaderKey(
                    TileHostKey(nLanguage, nServer) + "_Headers", file, settings.messages)) {
                lines.Merge(*own);
            }
            settings.hosts.SetHeaders(nLanguage, nServer, lines);
        }
    }
}

void ReadUserAgent(const CProfileFile& file, CTileHostSettings& settings) {
    const std::string agent = ReadValue("UserAgent", file);
    const CStatus agentStatus = UserAgentRefusal(agent);
    if (!agentStatus) {
        settings.messages.push_back(Refusal("UserAgent", agent, agentStatus.Reason(),
                                            "the program's name is sent instead"));
    }
    settings.http.strUserAgent = agentStatus ? agent : std::string();
}

// Made absolute now, so that the file stays the same one whatever the working folder later is.
std::string CaFilePath(const std::string& value) {
    if (value.empty()) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(PathOfUtf8(value), error);
    return error ? value : Utf8OfPath(absolute);
}

void ReadCaFile(const CProfileFile& file, CTileHostSettings& settings) {
    const std::string value = ReadValue("CAFile", file);
    if (value.empty()) {
        return;
    }
    const std::string caFile = CaFilePath(value);
    if (!WasCut(value) && IsCertificateFile(caFile)) {
        settings.http.strCaFile = caFile;
        return;
    }
    settings.messages.push_back(Refusal("CAFile", value,
                                        "it cannot be read as a file of PEM certificates",
                                        "only the system's certificate authorities are trusted"));
}

void ReadProxy(const CProfileFile& file, CTileHostSettings& settings) {
    const std::string proxy = ReadValue("Proxy", file);
    if (proxy.empty()) {
        return;
    }
    const CStatus proxyStatus = ProxyRefusal(proxy);
    if (proxyStatus) {
        settings.http.strProxy = proxy;
        return;
    }
    settings.messages.push_back(Refusal("Proxy", MaskUrl(proxy), proxyStatus.Reason(),
                                        "the environment's proxy settings are used"));
}

// Only "1" turns it on, so that a stray value never saves error pages as tiles without a word.
void ReadAcceptAnyBody(const CProfileFile& file, CTileHostSettings& settings) {
    const std::string value = ReadValue("AcceptAnyBody", file);
    if (value.empty() || value == "0") {
        return;
    }
    if (value == "1") {
        settings.http.bAcceptAnyBody = true;
        return;
    }
    settings.messages.push_back(
        Refusal("AcceptAnyBody", value, "it takes 0 or 1", "only whole images are saved as tiles"));
}

// A slot's WMS or WMTS server replaces its host; read last, as a WMTS capabilities request
// goes out with the section's user agent, proxy, CA file and header lines.
void ReadServices(const CProfileFile& file, CTileHostSettings& settings) {
    const CSectionReader read = [&file](const std::string& key) { return ReadValue(key, file); };
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            const std::string slotKey = TileHostKey(nLanguage, nServer);
            std::string strKey;
            const std::optional<CResult<CTileUrlTemplate>> slot = ReadServiceSlot(
                slotKey, read, settings.http, settings.hosts.Headers(nLanguage, nServer), strKey);
            if (!slot) {
                continue;
            }
            if (*slot) {
                settings.hosts.SetUrlTemplate(nLanguage, nServer, **slot);
                continue;
            }
            const CTileHost fallback = DefaultTileHost(nLanguage, nServer);
            const std::string value = ReadValue(strKey, file);
            settings.messages.push_back(
                Refusal(strKey, MaskUrl(value, value), slot->Reason(), "using " + fallback.Base()));
            settings.hosts.SetHost(nLanguage, nServer, fallback);
        }
    }
}

// "Chinese_Server1 to Chinese_Server4, English_Server1 to English_Server4, UserAgent, CAFile"
std::string KnownKeysText() {
    std::string text;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        text +=
            TileHostKey(nLanguage, 0) + " to " + TileHostKey(nLanguage, kTileUrlServers - 1) + ", ";
    }
    return text +
           "each with _Name, _Subdomains or _Headers, Subdomains, UserAgent, CAFile, "
           "AcceptAnyBody, Proxy, Headers";
}

// A mistyped key would otherwise leave its host at the default without a word.
void NameUnknownAndRepeatedKeys(const CProfileFile& file, std::vector<std::string>& messages) {
    std::set<std::string> known = {"useragent",     "cafile", "subdomains",
                                   "acceptanybody", "proxy",  "headers"};
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            const std::string slot = LowerAscii(TileHostKey(nLanguage, nServer));
            known.insert({slot, slot + "_name", slot + "_subdomains", slot + "_headers"});
            for (const std::string& suffix : ServiceKeySuffixes()) {
                known.insert(slot + LowerAscii(suffix));
            }
        }
    }
    const std::string prefix = SectionPrefix();
    std::set<std::string> seen;
    for (const std::wstring& wideKey : file.GetKeys(g_szTileHostSection)) {
        const std::string key = WideToUtf8(wideKey);
        const std::string lower = LowerAscii(key);
        if (!file.IsValueUtf8(g_szTileHostSection, wideKey)) {
            messages.push_back(prefix + Shown(key) +
                               ": the value holds bytes that are not UTF-8; write the file "
                               "in UTF-8");
        }
        if (!known.contains(lower)) {
            messages.push_back(prefix + "\"" + Shown(key) + "\" is not a known key (" +
                               KnownKeysText() + "); ignored");
        } else if (!seen.insert(lower).second) {
            messages.push_back(prefix + Shown(key) + " is given more than once; the first is used");
        }
    }
}

}  // namespace

std::string TileHostKey(int32_t nLanguage, int32_t nServer) {
    return std::string(kLanguageNames[nLanguage].szHostKey) + "_" + ServerName(nServer);
}

CTileHostSettings ReadTileHostFile(const std::filesystem::path& path) {
    return ReadTileHostFile(ReadSettingsFile(WideOfPath(path)));
}

CTileHostSettings ReadTileHostFile(const CProfileFile& file) {
    CTileHostSettings settings;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            ReadHost(nLanguage, nServer, file, settings);
            ReadServerName(nLanguage, nServer, file, settings);
        }
    }
    ReadUserAgent(file, settings);
    ReadCaFile(file, settings);
    ReadAcceptAnyBody(file, settings);
    ReadProxy(file, settings);
    ReadHeaders(file, settings);
    ReadServices(file, settings);
    NameUnknownAndRepeatedKeys(file, settings.messages);
    return settings;
}
