#include "app/common/TileHostFile.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "app/common/TileChoices.h"
#include "engine/TileHost.h"
#include "engine/TileLocation.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"

namespace {

// Long enough for any path or host; a value that fills it was cut and is refused.
constexpr size_t kValueBuffer = 4096;
constexpr size_t kMaxShownLength = 80;

std::wstring ReadValue(const wchar_t* key, const std::wstring& path) {
    return GetPrivateProfileStringW(g_szTileHostSection, key, L"", kValueBuffer, path);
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

void ReadHost(int32_t nLanguage, int32_t nServer, const std::wstring& path,
              CTileHostSettings& settings) {
    const std::wstring key = TileHostKey(nLanguage, nServer);
    const std::wstring value = ReadValue(key.c_str(), path);
    const CTileHost fallback = DefaultTileHost(nLanguage, nServer);
    std::optional<CTileHost> host;
    std::wstring reason = L"it is too long";
    if (!WasCut(value)) {
        host = value.empty() ? fallback : CTileHost::Parse(value, reason);
    }
    if (!host) {
        settings.messages.push_back(Refusal(key, value, reason, L"using " + fallback.Base()));
        host = fallback;
    }
    settings.hosts.SetHost(nLanguage, nServer, *host);
}

void ReadUserAgent(const std::wstring& path, CTileHostSettings& settings) {
    const std::wstring value = ReadValue(L"UserAgent", path);
    const std::wstring reason = UserAgentRefusal(value);
    if (!reason.empty()) {
        settings.messages.push_back(
            Refusal(L"UserAgent", value, reason, L"the program's name is sent instead"));
    }
    settings.http.strUserAgent = reason.empty() ? WideToUtf8(value) : std::string();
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

void ReadCaFile(const std::wstring& path, CTileHostSettings& settings) {
    const std::wstring value = ReadValue(L"CAFile", path);
    if (value.empty()) {
        return;
    }
    const std::string file = CaFilePath(value);
    if (!WasCut(value) && IsCertificateFile(file)) {
        settings.http.strCaFile = file;
        return;
    }
    settings.messages.push_back(Refusal(L"CAFile", value,
                                        L"it cannot be read as a file of PEM certificates",
                                        L"only the system's certificate authorities are trusted"));
}

// "Chinese_Server1 to Chinese_Server4, English_Server1 to English_Server4, UserAgent, CAFile"
std::wstring KnownKeysText() {
    std::wstring text;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        text += TileHostKey(nLanguage, 0) + L" to " + TileHostKey(nLanguage, kTileUrlServers - 1) +
                L", ";
    }
    return text + L"UserAgent, CAFile";
}

// A mistyped key would otherwise leave its host at the default without a word.
void NameUnknownAndRepeatedKeys(const std::wstring& path, std::vector<std::wstring>& messages) {
    std::set<std::wstring> known = {L"useragent", L"cafile"};
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            known.insert(LowerAscii(TileHostKey(nLanguage, nServer)));
        }
    }
    const std::wstring prefix = L"[" + std::wstring(g_szTileHostSection) + L"] ";
    std::set<std::wstring> seen;
    for (const std::wstring& key : GetPrivateProfileKeysW(g_szTileHostSection, path)) {
        const std::wstring lower = LowerAscii(key);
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
    CTileHostSettings settings;
    for (int32_t nLanguage = 0; nLanguage < kTileUrlLanguages; ++nLanguage) {
        for (int32_t nServer = 0; nServer < kTileUrlServers; ++nServer) {
            ReadHost(nLanguage, nServer, path, settings);
        }
    }
    ReadUserAgent(path, settings);
    ReadCaFile(path, settings);
    NameUnknownAndRepeatedKeys(path, settings.messages);
    return settings;
}
