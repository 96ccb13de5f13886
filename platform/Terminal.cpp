/*
 * Both answers come from the stream's descriptor: isatty and TERM decide overprinting, and the
 * TIOCGWINSZ ioctl gives the width.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool IsSmartTerminal(std::FILE* stream) {
    if (!isatty(fileno(stream))) {
        return false;
    }
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    // A reported width of zero counts as unknown.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}
