#include "app/fetch/ServeDaemon.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

// The library's callbacks, which reach the daemon's members.
struct CServeCalls {
    static MHD_Result OnRequest(void* pCls, MHD_Connection* pConnection, const char* url,
                                const char* method, const char* version, const char* upload,
                                size_t* pUploadSize, void** ppState);
};

namespace {

// Seconds a connection may stay silent, idle between requests or in the middle of one, before
// it is closed.
constexpr unsigned kIdleSeconds = 30;

// Connections held at once: as many descriptors as the process may have, less a margin for the
// sources' files.
constexpr rlim_t kDescriptorMargin = 64;

unsigned ConnectionLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // The soft limit is often 1,024, far below what one server of idle clients needs.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<unsigned>(
        std::clamp<rlim_t>(limit.rlim_cur, 2 * kDescriptorMargin, 1 << 20) - kDescriptorMargin);
}

// The threads: one per core, at least two, so that a tile read that waits for the disk holds
// up only the connections of its thread.
unsigned ThreadCount() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
}

std::string_view Header(MHD_Connection* pConnection, const char* name) {
    const char* value = MHD_lookup_connection_value(pConnection, MHD_HEADER_KIND, name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

std::string ClientAddress(MHD_Connection* pConnection) {
    const MHD_ConnectionInfo* pInfo =
        MHD_get_connection_info(pConnection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "-";
    if (pInfo != nullptr && pInfo->client_addr != nullptr) {
        const sockaddr* pAddress = pInfo->client_addr;
        const void* pBytes = pAddress->sa_family == AF_INET
                                 ? static_cast<const void*>(
                                       &reinterpret_cast<const sockaddr_in*>(pAddress)->sin_addr)
                                 : static_cast<const void*>(
                                       &reinterpret_cast<const sockaddr_in6*>(pAddress)->sin6_addr);
        inet_ntop(pAddress->sa_family, pBytes, text, sizeof text);
    }
    return text;
}

// One line in the common log format with the bytes of the body, on standard output.
void LogLine(MHD_Connection* pConnection, const char* method, const char* url, const char* version,
             const CServeAnswer& answer) {
    char when[40];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", &utc);
    const size_t nBytes =
        std::string_view(method) == "HEAD" || answer.nStatus == 304 ? 0 : answer.body.size();
    std::printf("%s - - [%s] \"%s %s %s\" %d %zu\n", ClientAddress(pConnection).c_str(), when,
                method, url, version, answer.nStatus, nBytes);
    std::fflush(stdout);
}

void FreeBody(void* pBody) {
    delete static_cast<std::string*>(pBody);
}

}  // namespace

MHD_Result CServeCalls::OnRequest(void* pCls, MHD_Connection* pConnection, const char* url,
                                  const char* method, const char* version, const char* /*upload*/,
                                  size_t* pUploadSize, void** ppState) {
    auto* pDaemon = static_cast<CServeDaemon*>(pCls);
    // The first call has the head only. An answer queued then would make the library close
    // the connection after it (it reads no body, so no next request either): the answer waits
    // for the call that follows the whole body, any body being read and dropped.
    if (*ppState == nullptr) {
        *ppState = pDaemon;
        return MHD_YES;
    }
    if (*pUploadSize != 0) {
        *pUploadSize = 0;
        return MHD_YES;
    }
    const CServeRequest request{method, url, Header(pConnection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                                Header(pConnection, MHD_HTTP_HEADER_HOST)};
    CServeAnswer answer = pDaemon->m_pRouter->Answer(request);
    if (pDaemon->m_bAccessLog) {
        LogLine(pConnection, method, url, version, answer);
    }
    auto* pBody = new std::string(std::move(answer.body));
    MHD_Response* pResponse = MHD_create_response_from_buffer_with_free_callback_cls(
        pBody->size(), pBody->data(), &FreeBody, pBody);
    if (pResponse == nullptr) {
        delete pBody;
        return MHD_NO;
    }
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(pResponse, name.c_str(), value.c_str());
    }
    const MHD_Result eQueued =
        MHD_queue_response(pConnection, static_cast<unsigned>(answer.nStatus), pResponse);
    MHD_destroy_response(pResponse);
    return eQueued;
}

CServeDaemon::CServeDaemon(const CListener& listener, std::unique_ptr<CServeRouter> pRouter,
                           bool bAccessLog)
    : m_pRouter(std::move(pRouter)), m_bAccessLog(bAccessLog) {
    const unsigned nFlags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO;
    m_pDaemon = MHD_start_daemon(nFlags, 0, nullptr, nullptr, &CServeCalls::OnRequest, this,
                                 MHD_OPTION_LISTEN_SOCKET, listener.fd, MHD_OPTION_THREAD_POOL_SIZE,
                                 ThreadCount(), MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                                 MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(), MHD_OPTION_END);
    if (m_pDaemon == nullptr) {
        ::close(listener.fd);
    }
}

CServeDaemon::~CServeDaemon() {
    if (m_pDaemon != nullptr) {
        MHD_stop_daemon(m_pDaemon);
    }
}
