// orvelle-fetch: the download without a window, for scripts and unattended runs.
#include <atomic>
#include <cstdio>

#include "app/fetch/FetchCommand.h"
#include "app/fetch/FetchOptions.h"
#include "platform/Interrupts.h"

namespace {

// The first Ctrl-C lets the tiles in flight finish, the second aborts them; a third, should the
// abort itself hang, ends the process at once.
constexpr int kCountedInterrupts = 2;

}  // namespace

int main(int argc, char** argv) {
    const CFetchParse parse = ParseFetchArguments(argc, argv);
    std::fputs(parse.strOut.c_str(), stdout);
    std::fputs(parse.strErr.c_str(), stderr);
    if (!parse.options) {
        return parse.nExitCode;
    }
    static std::atomic<int> s_nInterrupts{0};
    static std::atomic<int> s_nFirstSignal{0};
    CountInterrupts(&s_nInterrupts, kCountedInterrupts, &s_nFirstSignal);
    return RunFetchCommand(*parse.options, s_nInterrupts, stdout, &s_nFirstSignal);
}
