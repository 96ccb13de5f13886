// The command line of orvelle-fetch: the download's options and the pack and serve subcommands on
// one parser, whose --help lists both. Parsing gives the options of the command to run, or the exit
// code and text of --help, --version or a bad argument.
#pragma once

#include <optional>
#include <string>

#include "app/fetch/DownloadOptions.h"
#include "app/fetch/PackOptions.h"
#include "app/fetch/ServeOptions.h"
#include "app/fetch/VerifyOptions.h"

// At most one of the options is set; with neither, the process ends with nExitCode after
// printing strOut on standard output (help, version) and strErr on standard error (a bad
// argument).
struct CFetchParse {
    std::optional<CDownloadOptions> download;
    std::optional<CPackOptions> pack;
    std::optional<CServeOptions> serve;
    std::optional<CVerifyOptions> verify;
    int nExitCode = 0;
    std::string strOut;
    std::string strErr;
    // --json was on the line, whether or not the line parsed: a refused line answers in JSON.
    bool bJson = false;
};

CFetchParse ParseFetchArguments(int argc, const char* const* argv);
