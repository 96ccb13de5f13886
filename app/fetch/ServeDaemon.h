// The HTTP side of serve on libmicrohttpd: a few threads, each waiting on its own epoll set for
// many connections at once, so that idle or slow clients cost a descriptor and a little memory
// but no thread. Keep-alive and pipelined requests are the library's; idle connections and
// headers that never end are closed after a time-out. Every request goes to the router; with an
// access log each answer is one line on standard output.
#pragma once

#include <memory>

#include "app/fetch/ServeListener.h"
#include "app/fetch/ServeRouter.h"

struct MHD_Daemon;

class CServeDaemon {
public:
    // Takes the listening socket and the router; Start() says whether it runs.
    CServeDaemon(const CListener& listener, std::unique_ptr<CServeRouter> pRouter, bool bAccessLog);
    ~CServeDaemon();  // stops: closes every connection and the socket
    CServeDaemon(const CServeDaemon&) = delete;
    CServeDaemon& operator=(const CServeDaemon&) = delete;

    bool Running() const { return m_pDaemon != nullptr; }

private:
    const std::unique_ptr<CServeRouter> m_pRouter;
    const bool m_bAccessLog;
    MHD_Daemon* m_pDaemon = nullptr;

    friend struct CServeCalls;
};
