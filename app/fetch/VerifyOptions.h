// The verify subcommand's command line: the save folder or pack to check, the request whose tiles
// it should hold (the download's request options, a settings file, an area or tile lists; none
// for a check of whatever it holds), and the lists and outlines to write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/fetch/DownloadOptions.h"
#include "platform/Result.h"

namespace CLI {
class App;
}  // namespace CLI

struct CVerifyOptions {
    std::filesystem::path source;  // a save folder, or an MBTiles, GeoPackage or PMTiles file
    bool bPlanned = false;         // a request was given: request holds it
    CDownloadOptions request;
    bool bJson = false;
    bool bCountBlank = false;
    bool bQuick = false;
    std::filesystem::path missing;  // the tile list to write; empty for none
    std::filesystem::path gaps;     // the GeoJSON outline to write; empty for none
    std::vector<std::filesystem::path> placeholders;
};

// One object per parse: the parser writes into it, so it must outlive the parse.
class CVerifyArguments {
public:
    void Define(CLI::App& app);

    // The subcommand was named on the line.
    bool Given() const;

    // Fails, naming it, when a name is not UTF-8 or an option that takes a value got none.
    CStatus CheckNames() const;

    CResult<CVerifyOptions> Build() const;

private:
    const CLI::App* m_pVerify = nullptr;
    std::vector<const CLI::Option*> m_own;  // the options that are not the request's
    CDownloadArguments m_request;
    std::string m_strSource;
    bool m_bJson = false;
    bool m_bBlank = false;
    bool m_bQuick = false;
    std::string m_strMissing;
    std::string m_strGaps;
    std::vector<std::string> m_placeholders;
};
