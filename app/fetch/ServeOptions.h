// The serve subcommand's command line: the folder or file whose tiles are served, and where to
// listen. CServeArguments declares the subcommand on the command's parser and, once that has
// parsed, makes its options.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace CLI {
class App;
}  // namespace CLI

inline constexpr int kDefaultServePort = 8470;

struct CServeOptions {
    std::filesystem::path source;  // a save folder, or an MBTiles, GeoPackage or PMTiles file
    std::string strBind = "127.0.0.1";
    int nPort = kDefaultServePort;  // 0: any free port
};

// One object per parse: the parser writes into it, so it must outlive the parse.
class CServeArguments {
public:
    void Define(CLI::App& app);

    // The subcommand was named on the line.
    bool Given() const;

    const std::string& Source() const { return m_strSource; }

    CResult<CServeOptions> Build() const;

private:
    const CLI::App* m_pServe = nullptr;
    std::string m_strSource;
    std::string m_strBind = "127.0.0.1";
    int m_nPort = kDefaultServePort;
};
