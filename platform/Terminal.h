// What the program's text output is connected to: a terminal that can overprint a status line,
// and how wide it is.
#pragma once

#include <cstdio>

// True when the stream is a terminal that understands carriage return and erase-line (a tty
// whose TERM is set and not "dumb").
bool IsSmartTerminal(std::FILE* stream);

// Columns of the terminal behind the stream; 80 when it cannot be asked.
int TerminalColumns(std::FILE* stream);

// Keeps standard output for the program's results and sends everything else written to it
// (such as the fetcher's "ERROR!" lines) to standard error. Gives a stream on the original
// standard output, which stays valid until the process ends; stdout itself when that fails.
std::FILE* SetAsideStandardOutput();
