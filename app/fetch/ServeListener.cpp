/*
 * Opens the listening socket for serve. ListenOn resolves the bind address and port, then tries
 * each resolved address until one both binds and listens. For the socket it keeps, it records the
 * port actually bound, the host as written in a URL and whether the address is loopback. Any
 * failure, whether in resolving, binding or listening, returns the same refusal message.
 */
#include "app/fetch/ServeListener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections the kernel keeps for the server while it is busy; the kernel caps it at
// net.core.somaxconn.
constexpr int kListenBacklog = 4096;

bool IsLoopback(const sockaddr* pAddress) {
    if (pAddress->sa_family == AF_INET) {
        const auto* p4 = reinterpret_cast<const sockaddr_in*>(pAddress);
        return (ntohl(p4->sin_addr.s_addr) >> 24) == 127;
    }
    const auto* p6 = reinterpret_cast<const sockaddr_in6*>(pAddress);
    // Besides ::1, an IPv4-mapped address (::ffff:a.b.c.d) is loopback when its embedded IPv4
    // address starts with 127; byte 12 is the first byte of that address.
    return IN6_IS_ADDR_LOOPBACK(&p6->sin6_addr) ||
           (IN6_IS_ADDR_V4MAPPED(&p6->sin6_addr) && p6->sin6_addr.s6_addr[12] == 127);
}

std::string UrlHost(const sockaddr* pAddress) {
    char text[INET6_ADDRSTRLEN] = {};
    if (pAddress->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr, text,
                  sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(pAddress)->sin6_addr, text,
              sizeof text);
    // URL syntax requires an IPv6 literal in brackets, as in "[::1]".
    return "[" + std::string(text) + "]";
}

}  // namespace

CResult<CListener> ListenOn(const std::string& strBind, int nPort) {
    const std::string refusal = "Cannot listen on " + strBind + " port " + std::to_string(nPort) +
                                ": the port is in use or the address is not this machine's; "
                                "choose another with --port or --bind";
    addrinfo hints{};
    // AF_UNSPEC lets one bind name resolve to IPv4 and IPv6 addresses, which the loop tries in the
    // order returned.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* pFound = nullptr;
    if (getaddrinfo(strBind.c_str(), std::to_string(nPort).c_str(), &hints, &pFound) != 0 ||
        pFound == nullptr) {
        return CResult<CListener>::Failure(refusal);
    }
    CListener listener;
    for (const addrinfo* p = pFound; p != nullptr && listener.fd < 0; p = p->ai_next) {
        // SOCK_CLOEXEC keeps the socket from being inherited by programs this process starts.
        const int fd = ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0) {
            continue;
        }
        const int nYes = 1;
        // Not SO_REUSEPORT: a second server would then share a port in use instead of saying
        // so.
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof nYes);
        // If bind or listen fails, the socket is closed before the next address is tried.
        if (::bind(fd, p->ai_addr, p->ai_addrlen) != 0 || ::listen(fd, kListenBacklog) != 0) {
            ::close(fd);
            continue;
        }
        // getsockname gives the address and port actually bound, which differ from the request
        // when port 0 lets the kernel choose.
        sockaddr_storage bound{};
        socklen_t nLength = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &nLength);
        const auto* pBound = reinterpret_cast<const sockaddr*>(&bound);
        listener.fd = fd;
        listener.nPort = ntohs(pBound->sa_family == AF_INET
                                   ? reinterpret_cast<const sockaddr_in*>(pBound)->sin_port
                                   : reinterpret_cast<const sockaddr_in6*>(pBound)->sin6_port);
        listener.strUrlHost = UrlHost(pBound);
        listener.bLoopbackOnly = IsLoopback(pBound);
    }
    freeaddrinfo(pFound);
    if (listener.fd < 0) {
        return CResult<CListener>::Failure(refusal);
    }
    return listener;
}
