// The demo tile server's command line: --help prints its usage and ends; anything else it does
// not know is refused instead of being ignored while it starts serving.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/ShellCommand.h"

namespace {

struct CRun {
    int nExitCode = -1;
    std::string strOut;
};

CRun RunServer(const std::string& args) {
    CRun run;
    run.strOut = test_files::RunCommand(
        std::string(ORVELLE_TILESERVER_BINARY) + " " + args + " 2>&1", &run.nExitCode);
    return run;
}

TEST(TileServerUsage, HelpPrintsTheUsageAndOtherArgumentsAreRefused) {
    for (const char* szHelp : {"--help", "-h"}) {
        const CRun help = RunServer(szHelp);
        EXPECT_EQ(help.nExitCode, 0) << szHelp;
        EXPECT_EQ(help.strOut.rfind("usage: orvelle-tileserver", 0), 0u) << help.strOut;
        EXPECT_NE(help.strOut.find("127.0.0.1:"), std::string::npos) << help.strOut;
    }
    const CRun unknown = RunServer("--port 80");
    EXPECT_EQ(unknown.nExitCode, 2);
    EXPECT_NE(unknown.strOut.find("usage:"), std::string::npos) << unknown.strOut;
}

}  // namespace
