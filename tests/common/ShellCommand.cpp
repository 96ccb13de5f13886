/*
 * Runs the command through popen and reads its whole standard output in 64 KiB chunks. pclose's
 * wait status becomes the exit code, or -1 when the process did not exit normally.
 */
#include "tests/common/ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

namespace test_files {

std::string RunCommand(const std::string& command, int* pExitCode) {
    std::string output;
    std::FILE* pPipe = ::popen(command.c_str(), "r");
    if (pPipe == nullptr) {
        if (pExitCode != nullptr) {
            *pExitCode = -1;
        }
        return output;
    }
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pPipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pPipe);
    if (pExitCode != nullptr) {
        *pExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

}  // namespace test_files
