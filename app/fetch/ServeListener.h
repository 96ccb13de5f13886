// The listening socket of serve, made before the server starts so that a port in use is said
// at once: the address given (IPv4, IPv6 or a name of this machine), a free port when asked
// for 0, a long queue of connections waiting to be taken, and how the address reads in a URL.
#pragma once

#include <string>

#include "platform/Result.h"

struct CListener {
    int fd = -1;  // the caller's to hand on or close
    int nPort = 0;
    std::string strUrlHost;     // "127.0.0.1", "[::1]"
    bool bLoopbackOnly = true;  // only this machine can connect
};

CResult<CListener> ListenOn(const std::string& strBind, int nPort);
