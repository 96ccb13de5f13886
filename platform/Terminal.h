// What the program's text output is connected to: a terminal that can overprint a status line,
// and how wide it is.
#pragma once

#include <cstdio>

// True when the stream is a terminal that understands carriage return and erase-line (a tty
// whose TERM is set and not "dumb").
bool IsSmartTerminal(std::FILE* stream);

// Columns of the terminal behind the stream; 80 when it cannot be asked.
int TerminalColumns(std::FILE* stream);
