/*
 * Starts nginx as a child process that serves HTTP/2 over TLS on a free loopback port and proxies
 * every request to a backend port, then reads its access log back. The constructor writes the
 * configuration into the folder, forks and execs nginx, and polls the port until it accepts, nginx
 * exits or about ten seconds pass. The destructor sends SIGTERM to a child still running and reaps
 * it. WaitForRequests rereads the log nginx appends one line to per finished request.
 */
#include "tests/common/NginxFront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/common/TestNetwork.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Every file nginx writes (pid, both logs, each temp folder) is placed under folder. The log
// format gives three space-separated fields per request, which WaitForRequests reads back in that
// same order.
std::string Config(const fs::path& folder, const test_tls::CServerFiles& files, int port,
                   int backendPort) {
    const std::string dir = folder.string();
    std::ostringstream conf;
    // One process, run as the caller: nothing to hand over to workers of other rights.
    conf << "daemon off;\nmaster_process off;\nuser root;\n"
         << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log warn;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format front '$connection $server_protocol $status';\n"
         << "  access_log " << dir << "/access.log front;\n"
         << "  keepalive_requests 100000;\n"
         // What the backend sends goes on at once: a test sees a head whose body then stalls.
         << "  proxy_buffering off;\n  postpone_output 0;\n"
         << "  client_body_temp_path " << dir << "/body;\n"
         << "  proxy_temp_path " << dir << "/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
         << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/scgi;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port << " ssl http2;\n"
         << "    ssl_certificate " << files.certFile.string() << ";\n"
         << "    ssl_certificate_key " << files.keyFile.string() << ";\n"
         << "    location / { proxy_pass http://127.0.0.1:" << backendPort << "; }\n"
         << "  }\n}\n";
    return conf.str();
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bAccepted =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bAccepted;
}

}  // namespace

bool CNginxFront::IsAvailable() {
    return ::access(kNginx, X_OK) == 0;
}

CNginxFront::CNginxFront(const fs::path& folder, const test_tls::CServerFiles& files,
                         int backendPort)
    : m_folder(folder), m_nPort(test_net::FreeLoopbackPort()) {
    fs::create_directories(folder);
    std::ofstream(folder / "nginx.conf") << Config(folder, files, m_nPort, backendPort);
    const std::string prefix = folder.string();
    const std::string conf = (folder / "nginx.conf").string();
    // The child replaces itself with nginx, using folder as its prefix. _exit(127) ends a child
    // whose exec failed without running the parent's destructors or test code.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", conf.c_str(), nullptr);
        ::_exit(127);
    }
    // nginx says nothing when it listens: the port is asked until it accepts or nginx ended.
    for (int i = 0; i < 500 && m_pid > 0; ++i) {
        if (Accepts(m_nPort)) {
            return;
        }
        int status = 0;
        // A child that has already ended is reaped here and m_pid is cleared, so IsRunning reports
        // false and the destructor sends no signal. The loop runs at most 500 rounds of 20 ms.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Reached on timeout, on an early exit, or when fork returned -1 and the loop never ran. After
    // a timeout m_pid is still positive, so the destructor still stops the child.
    ADD_FAILURE() << "nginx does not listen on " << m_nPort << "; see " << prefix << "/error.log";
}

CNginxFront::~CNginxFront() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

// Each round starts from an empty CSeen and parses the log from its start, so no line is counted
// twice. After 500 rounds of 20 ms it returns whatever it saw, which may be fewer requests than
// count.
CNginxFront::CSeen CNginxFront::WaitForRequests(size_t count) const {
    CSeen seen;
    for (int i = 0; i < 500; ++i) {
        seen = {};
        std::ifstream log(m_folder / "access.log");
        std::string connection, protocol, status;
        while (log >> connection >> protocol >> status) {
            ++seen.nRequests;
            seen.connections.insert(connection);
            seen.protocols.insert(protocol);
        }
        if (seen.nRequests >= count) {
            break;
        }
        // nginx writes a request's line once it is done with it, just after the client has it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
}
