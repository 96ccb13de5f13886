// The command's words for people on standard error, one line each; results for scripts go to
// standard output elsewhere.
#pragma once

#include <string>

void PrintError(const std::string& strMessage);  // UTF-8
void PrintError(const std::wstring& strMessage);
