// The command's words for people on standard error, one line each; results for scripts go to
// standard output elsewhere. The lines printed are kept, so that a run refused with --json can
// quote them in its error object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

void PrintError(const std::string& strMessage);  // UTF-8
void PrintError(const std::wstring& strMessage);

// Every line PrintError printed so far, joined by line feeds.
std::string PrintedErrors();

// A refused run's result for scripts, in the shape of the summary (SummaryJson) with exit code 2
// and "error" holding strError: every exit-2 path of a --json run prints it, so that standard
// output always holds one JSON object. nTotal: the tiles the request would have had, when known.
void PrintBadInputJson(std::FILE* pResults, const std::string& strError, int64_t nTotal = 0);
