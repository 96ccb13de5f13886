// Runs a shell command for a test and gives what it printed: the one runner of the test binaries.
#pragma once

#include <string>

namespace test_files {

// The command's standard output; *pExitCode, when given, its exit code (-1 when it did not end
// with one, or could not be started).
std::string RunCommand(const std::string& command, int* pExitCode = nullptr);

}  // namespace test_files
