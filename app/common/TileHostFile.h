// The tile-host section of the settings file: where a deployment points the eight tile hosts
// and sets the user agent and an extra certificate authority, without rebuilding. Read at start
// by the window and by the command-line program; the ten settings keys are not touched.
//
//   [TileHosts]
//   English_Server1=https://tiles.example.net
//   Chinese_Server2=tiles.example.org:8080
//   English_Server3=https://{s}.tiles.example.net/{z}/{x}/{y}.png?key=abc
//   English_Server3_Subdomains=a,b,c
//   English_Server3_Name=Topo
//   UserAgent=TileMirror/1.0 (ops@example.net)
//   CAFile=/etc/orvelle/private-ca.pem
//   AcceptAnyBody=1
//   Headers=Referer: https://maps.example.net/
//   English_Server3_Headers=X-Api-Key: abc|Accept-Language: en
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/common/Settings.h"
#include "engine/hosts/TileHostTable.h"
#include "http/HttpOptions.h"
#include "platform/Utf8.h"

inline constexpr const wchar_t* g_szTileHostSection = L"TileHosts";

// The key of a table entry: "Chinese_Server1" ... "Chinese_Server4" for the first language
// row, "English_Server1" ... "English_Server4" for the second.
std::string TileHostKey(int32_t nLanguage, int32_t nServer);

// What the section configures, for the missions started afterwards.
struct CTileHostSettings {
    CTileHostTable hosts;
    CHttpOptions http;  // the user agent, the CA file and AcceptAnyBody; the rest at defaults
    // "<key>_Name" of each entry for the window's server list; empty: "Server1" and so on.
    std::string serverNames[kTileUrlLanguages][kTileUrlServers];  // UTF-8
    // One per refused entry, unknown key or repeated key, naming it, the value and why (UTF-8).
    std::vector<std::string> messages;
};

// Reads the section: the eight tile URL hosts or templates (with their subdomains, names and
// header lines), the HTTP user agent and the extra CA file. An entry that is absent or empty takes
// its default silently; an entry that is refused takes its default too and gives one message. No
// file or no section: every default, no message.
CTileHostSettings ReadTileHostFile(const CProfileFile& file);
CTileHostSettings ReadTileHostFile(
    const std::filesystem::path& path = PathOfWide(g_szSettingsPath));
