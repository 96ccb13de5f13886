/*
 * Prints the command's error lines on standard error and keeps a copy, joined by line feeds, for
 * PrintedErrors. It also writes a refused run's summary JSON. The record is a function-local
 * static string without a lock.
 */
#include "app/fetch/StandardError.h"

#include <cstdio>

#include "app/fetch/DownloadSummary.h"
#include "app/fetch/FetchExitCodes.h"
#include "platform/Utf8.h"

namespace {

// The main thread's alone: the workers report through the progress printer.
std::string& Printed() {
    static std::string s_printed;
    return s_printed;
}

}  // namespace

void PrintError(const std::string& strMessage) {
    std::fprintf(stderr, "%s\n", strMessage.c_str());
    // The first line gets no separator, so "a" then "b" are kept as "a\nb".
    Printed() += (Printed().empty() ? "" : "\n") + strMessage;
}

void PrintError(const std::wstring& strMessage) {
    PrintError(WideToUtf8(strMessage));
}

std::string PrintedErrors() {
    return Printed();
}

// The counts other than nTotal keep CDownloadSummary's defaults.
void PrintBadInputJson(std::FILE* pResults, const std::string& strError, int64_t nTotal) {
    CDownloadSummary summary;
    summary.counts.nTotal = nTotal;
    summary.nExitCode = kExitBadInput;
    summary.strError = strError;
    std::fputs(SummaryJson(summary).c_str(), pResults);
    std::fflush(pResults);
}
