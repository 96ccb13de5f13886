/*
 * Turns the counted stop signals into the exit code and the first message of a stopped run.
 * Without a recorded signal number, the exit code is kExitInterrupted and the text speaks of
 * Ctrl-C.
 */
#include "app/fetch/StopSignals.h"

#include <signal.h>

#include "app/fetch/FetchExitCodes.h"

int CStopSignals::ExitCode() const {
    const int nSignal = FirstSignal();
    // SIGTERM, number 15, gives kExitSignalBase + 15; a first signal of 0 gives kExitInterrupted.
    return nSignal > 0 ? kExitSignalBase + nSignal : kExitInterrupted;
}

std::string CStopSignals::FirstStopText() const {
    const int nSignal = FirstSignal();
    if (nSignal == SIGTERM || nSignal == SIGHUP) {
        return std::string("Stopped by ") + (nSignal == SIGTERM ? "SIGTERM" : "SIGHUP") +
               ": letting the tiles in flight finish; a second signal aborts them.";
    }
    return "Interrupted: letting the tiles in flight finish; press Ctrl-C again to abort "
           "them.";
}

bool IsStopCode(int nExitCode) {
    // Any code above the base counts, but not the base itself.
    return nExitCode > kExitSignalBase;
}
