#include "app/common/TileHostFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "app/common/TileChoices.h"
#include "engine/TileHost.h"
#include "engine/TileLocation.h"
#include "engine/TileUrlTemplate.h"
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

std::wstring ReadValue(const wchar_t* key, const CProfileFile& file) {
    return file.GetString(g_szTileHostSection, key, L"", kValueBuffer);
}

bool WasCut(const std::wstring& value) {
    return value.size() >= kValueBuffer - 1;
}

// The value as a message can show it: control characters as \xNN, cut to a readable length.
std::wstring Shown(const std::wstring& value) {
    std::wstring shown;
    for (wchar_t c : value) {
        if (shown.size() >= kMaxShownLength) {
            return shown + L"...";
        }
        if (c < 0x20 || c == 0x7F) {
            wchar_t escaped[8];
            std::swprintf(escaped, std::size(escaped), L"\\x%02X", static_cast<unsigned>(c));
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::wstring Refusal(const std::wstring& key, const std::wstring& value, const std::wstring& reason,
                     const std::wstring& fallback) {
    return L"[" + std::wstring(g_szTileHostSection) + L"] " + key + L" \"" + Shown(value) +
           L"\" refused: " + reason + L"; " + fallback;
}

// The subdomains for {s} of an entry: its own key first, then the one key for all entries.
// A refused list gives its message and counts as none.
std::vector<std::wstring> ReadSubdomains(const std::wstring& slotKey, const CProfileFile& file,
                                         std::vector<std::wstring>& messages) {
    for (const std::wstring& key : {slotKey + L"_Subdomains", std::wstring(L"Subdomains")}) {
        const std::wstring value = ReadValue(key.c_str(), file);
        if (value.empty()) {
            continue;
        }
        std::wstring reason;
        if (std::optional<std::vector<std::wstring>> list =
                CTileUrlTemplate::ParseSubdomains(value, reason)) {
            return *list;
        }
        // The list for all entries is named once, not for every entry that reads it.
        const std::wstring message = Refusal(key, value, reason, L"no subdomains are used");
        if (std::find(messages.begin(), messages.end(), message) == messages.end()) {
            messages.push_back(message);
        }
        return {};
    }
    return {};
}

void ReadHost(int32_t nLanguage, int32_t nServer, const CProfileFile& file,
              CTileHostSettings& settings) {
    const std::wstring key = TileHostKey(nLanguage, nServer);
    const std::wstring value = ReadValue(key.c_str(), file);
    const CTileHost fallback = DefaultTileHost(nLanguage, nServer);
    std::wstring reason = L"it is too long";
    // Read for every entry, so that a bad list is named even where no template uses it.
    const std::vector<std::wstring> subdomains = ReadSubdomains(key, file, settings.messages);
    if (!WasCut(value) && CTileUrlTemplate::IsTemplateText(value)) {
        if (const std::optional<CTileUrlTemplate> urlTemplate =
                CTileUrlTemplate::Parse(value, subdomains, reason)) {
            settings.hosts.SetUrlTemplate(nLanguage, nServer, *urlTemplate);
            return;
        }
    } else if (!WasCut(value)) {
        if (const std::optional<CTileHost> host =
                value.empty() ? fallback : CTileHost::Parse(value, reason)) {
            settings.hosts.SetHost(nLanguage, nServer, *host);
            return;
        }
    }
    settings.messages.push_back(Refusal(key, value, reason, L"using " + fallback.Base()));
    settings.hosts.SetHost(nLanguage, nServer, fallback);
}

// A name the window's server list shows for an entry; a refused one keeps "Server1" and so on.
void ReadServerName(int32_t nLanguage, int32_t nServer, const CProfileFile& file,
                    CTileHostSettings& settings) {
    const std::wstring key = TileHostKey(nLanguage, nServer) + L"_Name";
    const std::wstring value = ReadValue(key.c_str(), file);
    if (value.empty()) {
        return;
    }
    const bool bControl =
        std::any_of(value.begin(), value.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; });
    if (bControl || value.size() > kMaxNameLength) {
        settings.messages.push_back(Refusal(
            key, value,
            bControl ? L"control characters are not allowed"
                     : L"a name has at most " + std::to_wstring(kMaxNameLength) + L" characters",
            L"showing " + ServerName(nServer)));
        return;
    }
    settings.serverNames[nLanguage][nServer] = value;
}

// The lines of one Headers key; a refused line refuses the key, whose lines are then not sent.
// Values are masked in the message: they hold keys as often as a URL's query does.
std::optional<CHttpHeaderLines> ReadHeaderKey(const std::wstring& key, const CProfileFile& file,
                                              std::vector<std::wstring>& messages) {
    const std::wstring value = ReadValue(key.c_str(), file);
    CHttpHeaderLines lines;
    for (const std::string& line : SplitHeaderList(WideToUtf8(value))) {
        const std::string reason = lines.Add(line);
        if (!reason.empty()) {
            messages.push_back(L"[" + std::wstring(g_szTileHostSection) + L"] " + key + L" \"" +
                               Shown(Utf8ToWide(MaskHeaderValue(line))) + L"\" refused: " +
                               Utf8ToWide(reason) + L"; the key's headers are not sent");
            return std::nullopt;
        }
    }
    return lines;
}

// Headers for every entry, then the entry's own, which replace those of the same name.
void ReadHeaders(const CProfileFile& file, CTileHostSettings& settings) {
    const std::optional<CHttpHeaderLines> all = ReadHeaderKey(L"Headers", file, settings.messages);
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            CHttpHeaderLines lines = all.value_or(CHttpHeaderLines());
            if (const std::optional<CHttpHeaderLines> own = ReadHeaderKey(
                    TileHostKey(nLanguage, nServer) + L"_Headers", file, settings.messages)) {
                lines.Merge(*own);
            }
            settings.hosts.SetHeaders(nLanguage, nServer, lines);
        }
    }
}

void ReadUserAgent(const CProfileFile& file, CTileHostSettings& settings) {
    const std::wstring value = ReadValue(L"UserAgent", file);
    const std::string agent = WideToUtf8(value);
    const std::string reason = UserAgentRefusal(agent);
    if (!reason.empty()) {
        settings.messages.push_back(Refusal(L"UserAgent", value, Utf8ToWide(reason),
                                            L"the program's name is sent instead"));
    }
    settings.http.strUserAgent = reason.empty() ? agent : std::string();
}

// Made absolute now, so that the file stays the same one whatever the working folder later is.
std::string CaFilePath(const std::wstring& value) {
    if (value.empty()) {
        return {};
    }
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(ToNativePath(value)), error);
    return error ? ToNativePath(value) : absolute.string();
}

void ReadCaFile(const CProfileFile& file, CTileHostSettings& settings) {
    const std::wstring value = ReadValue(L"CAFile", file);
    if (value.empty()) {
        return;
    }
    const std::string caFile = CaFilePath(value);
    if (!WasCut(value) && IsCertificateFile(caFile)) {
        settings.http.strCaFile = caFile;
        return;
    }
    settings.messages.push_back(Refusal(L"CAFile", value,
                                        L"it cannot be read as a file of PEM certificates",
                                        L"only the system's certificate authorities are trusted"));
}

void ReadProxy(const CProfileFile& file, CTileHostSettings& settings) {
    const std::wstring value = ReadValue(L"Proxy", file);
    if (value.empty()) {
        return;
    }
    const std::string proxy = WideToUtf8(value);
    const std::string reason = ProxyRefusal(proxy);
    if (reason.empty()) {
        settings.http.strProxy = proxy;
        return;
    }
    settings.messages.push_back(
        Refusal(L"Proxy", value, Utf8ToWide(reason), L"the environment's proxy settings are used"));
}

// Only "1" turns it on, so that a stray value never saves error pages as tiles without a word.
void ReadAcceptAnyBody(const CProfileFile& file, CTileHostSettings& settings) {
    const std::wstring value = ReadValue(L"AcceptAnyBody", file);
    if (value.empty() || value == L"0") {
        return;
    }
    if (value == L"1") {
        settings.http.bAcceptAnyBody = true;
        return;
    }
    settings.messages.push_back(Refusal(L"AcceptAnyBody", value, L"it takes 0 or 1",
                                        L"only whole images are saved as tiles"));
}

// "Chinese_Server1 to Chinese_Server4, English_Server1 to English_Server4, UserAgent, CAFile"
std::wstring KnownKeysText() {
    std::wstring text;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        text += TileHostKey(nLanguage, 0) + L" to " + TileHostKey(nLanguage, kTileUrlServers - 1) +
                L", ";
    }
    return text +
           L"each with _Name, _Subdomains or _Headers, Subdomains, UserAgent, CAFile, "
           L"AcceptAnyBody, "
           L"Proxy, Headers";
}

// A mistyped key would otherwise leave its host at the default without a word.
void NameUnknownAndRepeatedKeys(const CProfileFile& file, std::vector<std::wstring>& messages) {
    std::set<std::wstring> known = {L"useragent",     L"cafile", L"subdomains",
                                    L"acceptanybody", L"proxy",  L"headers"};
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            const std::wstring slot = LowerAscii(TileHostKey(nLanguage, nServer));
            known.insert({slot, slot + L"_name", slot + L"_subdomains", slot + L"_headers"});
        }
    }
    const std::wstring prefix = L"[" + std::wstring(g_szTileHostSection) + L"] ";
    std::set<std::wstring> seen;
    for (const std::wstring& key : file.GetKeys(g_szTileHostSection)) {
        const std::wstring lower = LowerAscii(key);
        if (!file.IsValueUtf8(g_szTileHostSection, key)) {
            messages.push_back(prefix + Shown(key) +
                               L": the value holds bytes that are not UTF-8; write the file "
                               L"in UTF-8");
        }
        if (!known.contains(lower)) {
            messages.push_back(prefix + L"\"" + Shown(key) + L"\" is not a known key (" +
                               KnownKeysText() + L"); ignored");
        } else if (!seen.insert(lower).second) {
            messages.push_back(prefix + Shown(key) +
                               L" is given more than once; the first is used");
        }
    }
}

}  // namespace

std::wstring TileHostKey(int32_t nLanguage, int32_t nServer) {
    return std::wstring(kLanguageNames[nLanguage].szHostKey) + L"_" + ServerName(nServer);
}

CTileHostSettings ReadTileHostFile(const std::wstring& path) {
    return ReadTileHostFile(ReadSettingsFile(path));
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
    NameUnknownAndRepeatedKeys(file, settings.messages);
    return settings;
}
