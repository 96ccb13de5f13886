#include "app/fetch/StandardError.h"

#include <cstdio>

#include "platform/Utf8.h"

void PrintError(const std::string& strMessage) {
    std::fprintf(stderr, "%s\n", strMessage.c_str());
}

void PrintError(const std::wstring& strMessage) {
    PrintError(WideToUtf8(strMessage));
}
