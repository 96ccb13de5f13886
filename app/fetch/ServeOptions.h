// The serve subcommand's command line: the folders and files whose tiles are served, where to
// listen, and the headers and log the server adds. CServeArguments declares the subcommand on
// the command's parser and, once that has parsed, makes its options.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace CLI {
class App;
}  // namespace CLI

inline constexpr int kDefaultServePort = 8470;

struct CServeOptions {
    // Save folders, or MBTiles, GeoPackage or PMTiles files; one or more.
    std::vector<std::filesystem::path> sources;
    std::string strBind = "127.0.0.1";
    int nPort = kDefaultServePort;  // 0: any free port
    // Access-Control-Allow-Origin of every answer; empty: none sent.
    std::string strCorsOrigin = "*";
    // Where clients reach the server (behind a proxy), without a closing '/'; empty: the Host
    // the client asked.
    std::string strPublicUrl;
    bool bAccessLog = false;  // a line per request on standard output
};

// One object per parse: the parser writes into it, so it must outlive the parse.
class CServeArguments {
public:
    void Define(CLI::App& app);

    // The subcommand was named on the line.
    bool Given() const;

    const std::vector<std::string>& Sources() const { return m_sources; }

    CResult<CServeOptions> Build() const;

private:
    const CLI::App* m_pServe = nullptr;
    std::vector<std::string> m_sources;
    std::string m_strBind = "127.0.0.1";
    int m_nPort = kDefaultServePort;
    std::string m_strCors;
    bool m_bNoCors = false;
    std::string m_strPublicUrl;
    bool m_bLog = false;
};
