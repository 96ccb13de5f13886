// orvelle-fetch: the download without a window, for scripts and unattended runs, and its pack,
// serve and verify subcommands.

#include <atomic>
#include <cstdio>
#include <string>

#include "app/fetch/DownloadCommand.h"
#include "app/fetch/FetchArguments.h"
#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/PackCommand.h"
#include "app/fetch/ServeCommand.h"
#include "app/fetch/StandardError.h"
#include "app/fetch/StopSignals.h"
#include "app/fetch/VerifyCommand.h"
#include "platform/Interrupts.h"
#include "platform/MemoryPolicy.h"

namespace {

// The first Ctrl-C lets the tiles in flight finish, the second aborts them; a third, should the
// abort itself hang, ends the process at once.
constexpr int kCountedInterrupts = 2;

}  // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    const CFetchParse parse = ParseFetchArguments(argc, argv);
    std::fputs(parse.strOut.c_str(), stdout);
    std::fputs(parse.strErr.c_str(), stderr);
    if (!parse.download && !parse.pack && !parse.serve && !parse.verify) {
        if (parse.nExitCode == kExitBadInput && parse.bJson) {
            std::string strError = parse.strErr;
            while (!strError.empty() && strError.back() == '\n') {
                strError.pop_back();
            }
            PrintBadInputJson(stdout, strError);
        }
        return parse.nExitCode;
    }
    static std::atomic<int> s_nInterrupts{0};
    static std::atomic<int> s_nFirstSignal{0};
    CountInterrupts(&s_nInterrupts, kCountedInterrupts, &s_nFirstSignal);
    const CStopSignals signals(s_nInterrupts, &s_nFirstSignal);
    if (parse.pack) {
        return RunPackCommand(*parse.pack, signals);
    }
    if (parse.serve) {
        return RunServeCommand(*parse.serve, signals);
    }
    if (parse.verify) {
        return RunVerifyCommand(*parse.verify, signals, stdout);
    }
    return RunDownloadCommand(*parse.download, signals, stdout);
}
