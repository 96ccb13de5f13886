/*
 * Runs an HTTP or HTTPS tile server for tests on top of cpp-httplib. It understands two fixed
 * "/vt/" URL forms plus xyz, tms and quadkey forms, and records each request. It answers with the
 * rendered tile, checked against ETag and Last-Modified validators from CTileVersions, or with a
 * fault set per tile or as the default. Setters called from the test thread and handlers running
 * on pool threads share their state under one mutex, and a condition variable wakes test waiters
 * on new requests and handlers on stopping or stall cuts. Start binds, then starts the listener
 * thread; Stop, which the destructor also calls, wakes the blocked handlers, then joins.
 */
#include "tools/TileServer.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include "tools/PngEncoder.h"
#include "tools/TileImage.h"
#include "tools/TileVersions.h"

namespace {

// Regexes used only for routing; the coordinates are read again from req.path by ParseTilePath,
// not taken from the captures.
const char* const kTilePatterns[2] = {
    R"(/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=(-?\d+)&y=(-?\d+)&z=(-?\d+)&s=Galileo)",
    R"(/vt/lyrs=m@196000000&x=(-?\d+)&y=(-?\d+)&z=(-?\d+)&s=Galileo)",
};
// Redirect faults send clients under this prefix, and answers there skip faults, so a redirect is
// followed by a plain tile.
const char* const kMovedPrefix = "/moved";
const char* const kHtmlErrorPage = "<!DOCTYPE html>\n<html><body>Tile not found</body></html>\n";
const char* const kXmlException =
    "<?xml version=\"1.0\"?><ServiceException>Quota exceeded</ServiceException>";
// The two trailing bytes of a JPEG are its end-of-image marker, which CutJpeg drops.
constexpr size_t kJpegEndBytes = 2;

// The bytes as a gzip member (zlib's window bits 16 + 15 ask for the gzip wrapper).
std::string Gzip(const std::string& bytes) {
    // Z_BEST_SPEED compression. The output buffer is sized by deflateBound, so one Z_FINISH call
    // completes the stream, and the string is then trimmed to total_out.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
// A Stall answer sends this many bytes, then blocks until a cut or stop.
constexpr size_t kStallAfterBytes = 100;

struct CTile {
    int x = 0;
    int y = 0;
    int z = 0;
    // 0 or 1, the index of the "/vt/" form the request used. Redirects answer with the other form,
    // and the other URL kinds count as form 1, so they redirect to form 0.
    int form = 0;
    bool bJpeg = false;  // asked for as .jpg: the picture is sent as JPEG
};

// The forms of servers of other kinds, answered with the same pictures.
const char* const kOtherFormPatterns[] = {R"(/xyz/.*)", R"(/tms/.*)", R"(/quadkey/.*)"};

// The route patterns without their coordinates, used to tell which form a path is in.
const char* const kTilePrefixes[2] = {
    "/vt/lyrs=m@187000000&hl=zh-CN&src=app&",
    "/vt/lyrs=m@196000000&",
};

// Takes "<name><decimal><terminator>" off the front of rest.
bool TakeField(std::string_view& rest, std::string_view name, std::string_view terminator,
               int& value) {
    // An empty name matches at once. from_chars takes an optional '-', but no '+' or spaces, and
    // fails on values too large for int. For example, "x=12&y=3" with name "x=" and terminator "&"
    // gives 12 and leaves "y=3".
    if (rest.substr(0, name.size()) != name) {
        return false;
    }
    rest.remove_prefix(name.size());
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (result.ec != std::errc()) {
        return false;
    }
    rest.remove_prefix(static_cast<size_t>(result.ptr - rest.data()));
    if (rest.substr(0, terminator.size()) != terminator) {
        return false;
    }
    rest.remove_prefix(terminator.size());
    return true;
}

// "<decimal>/<decimal>/<decimal>.png" or ".jpg" into a, b, c.
bool TakeThree(std::string_view rest, int& a, int& b, int& c, bool& bJpeg) {
    // The third number must be followed by exactly ".png" or ".jpg"; for example, "3/4/5.png"
    // passes and "3/4/5.pngx" fails.
    if (!TakeField(rest, "", "/", a) || !TakeField(rest, "", "/", b)) {
        return false;
    }
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), c);
    if (result.ec != std::errc()) {
        return false;
    }
    rest.remove_prefix(static_cast<size_t>(result.ptr - rest.data()));
    bJpeg = rest == ".jpg";
    return rest == ".png" || bJpeg;
}

// /xyz/<z>/<x>/<y>.png (or .jpg), /tms/<z>/<x>/<row from the south>.png, /quadkey/<q>.png.
bool ParseOtherForm(std::string_view path, CTile& tile) {
    // Set before any check, so a path that fails to parse still leaves form 1 behind.
    tile.form = 1;
    if (path.substr(0, 5) == "/xyz/") {
        // The xyz order is zoom, column, row.
        return TakeThree(path.substr(5), tile.z, tile.x, tile.y, tile.bJpeg);
    }
    if (path.substr(0, 5) == "/tms/") {
        int rowFromSouth = 0;
        // The zoom is limited to 0..30 so that 1 << z fits in an int.
        if (!TakeThree(path.substr(5), tile.z, tile.x, rowFromSouth, tile.bJpeg) || tile.z < 0 ||
            tile.z > 30) {
            return false;
        }
        // TMS counts rows up from the south edge; at z = 2 there are four rows, and row 0 from the
        // south is y = 3.
        tile.y = (1 << tile.z) - 1 - rowFromSouth;
        return true;
    }
    // 13 is the 9-byte "/quadkey/" plus ".png", so an empty quadkey is accepted as tile (0, 0) at
    // zoom 0; only PNG is offered in this form.
    if (path.substr(0, 9) != "/quadkey/" || path.size() < 13 ||
        path.substr(path.size() - 4) != ".png") {
        return false;
    }
    const std::string_view quadkey = path.substr(9, path.size() - 13);
    tile.x = tile.y = 0;
    // The zoom is the digit count; more than 30 digits fails at the first digit.
    tile.z = static_cast<int>(quadkey.size());
    for (char digit : quadkey) {
        if (digit < '0' || digit > '3' || tile.z > 30) {
            return false;
        }
        // Each digit adds one bit to each axis: its low bit to x and its high bit to y. For
        // example, "21" gives x = 0, y = 1 after the '2', then x = 1, y = 2 after the '1', at z =
        // 2.
        tile.x = tile.x * 2 + ((digit - '0') & 1);
        tile.y = tile.y * 2 + ((digit - '0') >> 1);
    }
    return true;
}

// These are the faults whose answers may have their body replaced by the configured redirect body.
bool IsRedirectFault(ETileFault fault) {
    return fault == ETileFault::Redirect || fault == ETileFault::RedirectLoop ||
           fault == ETileFault::RedirectToFile || fault == ETileFault::RedirectToOtherServer;
}

// A "/vt/" path must match one prefix, then x=, y= and z= in that order, with nothing after
// "&s=Galileo". Every other path is tried as xyz, tms or quadkey.
bool ParseTilePath(std::string_view path, CTile& tile) {
    if (path.substr(0, 4) != "/vt/") {
        return ParseOtherForm(path, tile);
    }
    for (int form = 0; form < 2; ++form) {
        std::string_view rest = path;
        if (rest.substr(0, strlen(kTilePrefixes[form])) != kTilePrefixes[form]) {
            continue;
        }
        rest.remove_prefix(strlen(kTilePrefixes[form]));
        tile.form = form;
        return TakeField(rest, "x=", "&", tile.x) && TakeField(rest, "y=", "&", tile.y) &&
               TakeField(rest, "z=", "&s=Galileo", tile.z) && rest.empty();
    }
    return false;
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Debian's httplib is built without the race checker, so the checker sees the library's memory
// accesses but not all of its synchronisation (lazily built statics), and reports races between
// its worker threads that are not there. Suppressed for every program that runs the server;
// weak, so that a test program with suppressions of its own keeps those.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

// Owns the httplib server, plain or TLS, and keeps all per-server state, so the public class only
// forwards calls or takes the lock.
class CTileServer::CImpl {
public:
    explicit CImpl(std::unique_ptr<httplib::Server> pServer)
        : m_pServer(std::move(pServer)), m_server(*m_pServer) {
        // Runs before routing and returns Unhandled so routing goes on, so a request for a path
        // that ends in 404 is recorded too.
        m_server.set_pre_routing_handler([this](const auto& req, auto&) {
            Record(req);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        for (const char* pattern : kTilePatterns) {
            m_server.Get(pattern,
                         [this](const auto& req, auto& res) { ServeTile(req, res, true); });
        }
        for (const char* pattern : kOtherFormPatterns) {
            m_server.Get(pattern,
                         [this](const auto& req, auto& res) { ServeTile(req, res, true); });
        }
        // The part after the prefix must again be a "/vt/" path, and ServeTile strips the prefix
        // before parsing.
        m_server.Get(std::string(kMovedPrefix) + "(/vt/.*)",
                     [this](const auto& req, auto& res) { ServeTile(req, res, false); });
        m_server.Get("/", [](const auto&, auto& res) {
            res.set_content("<html><body>Orvelle demo tile server</body></html>", "text/html");
        });
    }

    bool Start(const std::string& address, int port);
    void Stop();
    void Record(const httplib::Request& req);
    void ServeTile(const httplib::Request& req, httplib::Response& res, bool applyFaults);
    void Answer(const httplib::Request& req, const CTile& tile, ETileFault fault,
                httplib::Response& res);
    void AnswerInPieces(const CTile& tile, ETileFault fault, httplib::Response& res);
    void AnswerTile(const httplib::Request& req, const CTile& tile, httplib::Response& res);
    ETileFault FaultOf(const CTile& tile);
    // Waits ms milliseconds; false when the server stops first.
    bool WaitUnlessStopping(int ms);
    // Waits until the server stops or CutStalls has been called since nCutsBefore were counted.
    void WaitUntilStallCut(int nCutsBefore);

    std::string RedirectBase() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strRedirectBase;
    }

    // It must be declared before m_server, which is bound to the object it owns during
    // construction.
    std::unique_ptr<httplib::Server> m_pServer;
    httplib::Server& m_server;
    std::thread m_listener;
    // Set by the listener thread when the listen loop returns. It lets Start's wait end even if
    // the loop exits without ever running.
    std::atomic<bool> m_bListenerEnded{false};
    int m_nPort = 0;
    bool m_bStarted = false;
    // Read only by Start, so changing it after Start has no effect; the same holds for the
    // keep-alive timeout.
    size_t m_nThreadCount = 32;
    int m_nKeepAliveSeconds = 1;

    // State below is protected by m_mutex; m_changed signals new requests and stopping.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_bStopping = false;
    // Each stalled answer compares this with the value it saw when it began, so one increment
    // releases all answers waiting at that point.
    int m_nStallCuts = 0;  // CutStalls calls so far
    std::map<std::tuple<int, int, int>, ETileFault> m_faults;
    // Each lookup in FaultOf lowers the count. At zero or below, the tile's fault and its count
    // are both removed.
    std::map<std::tuple<int, int, int>, int> m_faultTimes;  // left for faults of SetFaultTimes
    std::string m_strRetryAfter;
    ETileFault m_defaultFault = ETileFault::None;
    int m_nDelayMs = 0;
    int m_nRedirectStatus = 302;
    std::string m_strRedirectBody;
    // SetSlowBodyPace may store 0 here; AnswerInPieces raises it to 1.
    size_t m_nSlowPieceBytes = 1024;
    int m_nSlowPauseMs = 20;
    bool m_bRecord = true;
    std::vector<CTileRequest> m_requests;
    std::string m_strRedirectBase;
    CTileVersions m_versions;  // locks itself
};

// Fails if already started, even after Stop, or if binding fails; port 0 asks httplib for any free
// port.
bool CTileServer::CImpl::Start(const std::string& address, int port) {
    if (m_bStarted) {
        return false;
    }
    const size_t threads = m_nThreadCount;
    // httplib calls this factory to make its pool; the thread count is captured by value, as read
    // at this moment.
    m_server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Without it every answer on a reused connection waits for the delayed-ACK timer.
    m_server.set_tcp_nodelay(true);
    // A very high limit keeps reused connections from being closed after a number of requests.
    m_server.set_keep_alive_max_count(1000000);
    m_server.set_keep_alive_timeout(m_nKeepAliveSeconds);
    const int bound = port == 0 ? m_server.bind_to_any_port(address)
                                : (m_server.bind_to_port(address, port) ? port : -1);
    if (!m_server.is_valid() || bound <= 0) {
        return false;
    }
    m_bStarted = true;
    m_nPort = bound;
    m_listener = std::thread([this] {
        m_server.listen_after_bind();
        m_bListenerEnded = true;
    });
    // httplib's stop() does nothing until the loop runs, so Stop must not come before that.
    while (!m_server.is_running() && !m_bListenerEnded) {
        std::this_thread::yield();
    }
    return true;
}

// Stopping is flagged and broadcast first, so handlers blocked in a delay, a slow-body pause or a
// stall return before httplib stops. m_bStopping is never reset, and a second call, as from the
// destructor, only repeats stop() and skips the join.
void CTileServer::CImpl::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
    m_server.stop();
    if (m_listener.joinable()) {
        m_listener.join();
    }
}

// Stores the path, the raw target, the remote port, a few headers by name and a copy of every
// header, then wakes WaitForRequestCount.
void CTileServer::CImpl::Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRecord) {
        return;
    }
    m_requests.push_back(CTileRequest{
        req.path, req.get_header_value("Host"), req.get_header_value("User-Agent"),
        req.get_header_value("Cache-Control"), req.get_header_value("Pragma"), req.remote_port,
        req.target,
        std::multimap<std::string, std::string>(req.headers.begin(), req.headers.end())});
    m_changed.notify_all();
}

// A per-tile fault wins over the default. With a count, for example SetFaultTimes(..., 2), the
// first two requests get the fault and the third gets the default. A count of 0 still applies the
// fault once.
ETileFault CTileServer::CImpl::FaultOf(const CTile& tile) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_faults.find({tile.x, tile.y, tile.z});
    if (it == m_faults.end()) {
        return m_defaultFault;
    }
    const ETileFault fault = it->second;
    const auto times = m_faultTimes.find(it->first);
    if (times != m_faultTimes.end() && --times->second <= 0) {
        m_faultTimes.erase(times);
        m_faults.erase(it);
    }
    return fault;
}

bool CTileServer::CImpl::WaitUnlessStopping(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate form returns whether stopping was seen, so this gives true only when the full
    // time passed without a stop.
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopping; });
}

void CTileServer::CImpl::WaitUntilStallCut(int nCutsBefore) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_bStopping || m_nStallCuts != nCutsBefore; });
}

void CTileServer::CImpl::ServeTile(const httplib::Request& req, httplib::Response& res,
                                   bool applyFaults) {
    CTile tile;
    // The "/moved" route strips its prefix, so both routes parse the same kind of path.
    const std::string path = applyFaults ? req.path : req.path.substr(strlen(kMovedPrefix));
    if (!ParseTilePath(path, tile)) {
        // A path the route regex accepted but the parser rejects, such as a bad xyz extension,
        // gets a bare 404.
        res.status = 404;
        return;
    }
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delayMs = m_nDelayMs;
    }
    // The delay is copied under the lock but waited out without it, so setters and other handlers
    // are not blocked; a stop during the delay gives 503.
    if (delayMs > 0 && !WaitUnlessStopping(delayMs)) {
        res.status = 503;
        return;
    }
    // The fault is looked up only after the delay, so a counted fault is used up by requests that
    // survive it.
    Answer(req, tile, applyFaults ? FaultOf(tile) : ETileFault::None, res);
}

void CTileServer::CImpl::Answer(const httplib::Request& req, const CTile& tile, ETileFault fault,
                                httplib::Response& res) {
    switch (fault) {
        case ETileFault::None:
            AnswerTile(req, tile, res);
            break;
        case ETileFault::Status404:
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            break;
        case ETileFault::Status204:
            res.status = 204;
            break;
        case ETileFault::Status407:
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"tiles\"");
            res.set_content("Proxy Authentication Required", "text/plain");
            break;
        case ETileFault::Status500:
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain");
            break;
        case ETileFault::Status503:
            res.status = 503;
            res.set_content("Service Unavailable", "text/plain");
            break;
        case ETileFault::Status429: {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_strRetryAfter.empty()) {
                res.set_header("Retry-After", m_strRetryAfter);
            }
            res.status = 429;
            res.set_content("Too Many Requests", "text/plain");
            break;
        }
        case ETileFault::Redirect: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The lock is held for m_nRedirectStatus; the target uses the other URL form under
            // "/moved", so following it bypasses faults.
            res.set_redirect(kMovedPrefix + TilePath(1 - tile.form, tile.x, tile.y, tile.z),
                             m_nRedirectStatus);
            break;
        }
        case ETileFault::RedirectLoop:
            // Points back at the path just asked for, so a client that follows it meets the same
            // fault for as long as the fault lasts.
            res.set_redirect(req.path);
            break;
        case ETileFault::RedirectToFile:
            // A redirect to a non-HTTP scheme.
            res.set_redirect("file:///etc/hostname");
            break;
        case ETileFault::Placeholder:
            res.set_content(PlaceholderPng(), "image/png");
            break;
        case ETileFault::MarkedPlaceholder: {
            // The header constant is "Name: value". It is split at the first colon, skipping the
            // colon and one space, and the real tile is sent with that header added.
            const std::string header = kPlaceholderHeader;
            const size_t colon = header.find(':');
            res.set_header(header.substr(0, colon), header.substr(colon + 2));
            res.set_content(TilePng(tile.x, tile.y, tile.z), "image/png");
            break;
        }
        case ETileFault::Uniform:
            res.set_content(UniformPng(), "image/png");
            break;
        case ETileFault::RedirectToOtherServer:
            // RedirectBase takes the mutex itself, so this case holds no lock here; the mutex is
            // not recursive.
            res.set_redirect(RedirectBase() + kMovedPrefix +
                             TilePath(1 - tile.form, tile.x, tile.y, tile.z));
            break;
        case ETileFault::EmptyBody:
            res.set_content("", "image/png");
            break;
        case ETileFault::HtmlBody:
            res.set_content(kHtmlErrorPage, "text/html");
            break;
        case ETileFault::XmlBody:
            res.set_content(kXmlException, "application/xml");
            break;
        case ETileFault::GzipBody:
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Gzip(TilePng(tile.x, tile.y, tile.z)), "image/png");
            break;
        case ETileFault::CutPng: {
            const std::string png = TilePng(tile.x, tile.y, tile.z);
            // Drops the final IEND chunk, leaving the image data whole but the file unterminated.
            res.set_content(png.substr(0, png.size() - kPngEndBytes), "image/png");
            break;
        }
        case ETileFault::CutJpeg: {
            const std::string jpeg = TileJpeg(tile.x, tile.y, tile.z);
            res.set_content(jpeg.substr(0, jpeg.size() - kJpegEndBytes), "image/jpeg");
            break;
        }
        case ETileFault::HalfBodyThenClose:
        case ETileFault::SlowBody:
        case ETileFault::Stall:
            AnswerInPieces(tile, fault, res);
            break;
    }
    // A redirect status of 304, settable through SetRedirectStatus, is left without a body, as 304
    // answers carry none.
    if (IsRedirectFault(fault) && res.status != 304) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_strRedirectBody.empty()) {
            res.set_content(m_strRedirectBody, "text/html");
        }
    }
}

void CTileServer::CImpl::AnswerTile(const httplib::Request& req, const CTile& tile,
                                    httplib::Response& res) {
    // The validators go out on both the full answer and the 304.
    const CTileVersions::CValidators validators = m_versions.ValidatorsOf(tile.x, tile.y, tile.z);
    if (!validators.strETag.empty()) {
        res.set_header("ETag", validators.strETag);
    }
    if (!validators.strLastModified.empty()) {
        res.set_header("Last-Modified", validators.strLastModified);
    }
    if (m_versions.IsUnchanged(tile.x, tile.y, tile.z, req.get_header_value("If-None-Match"),
                               req.get_header_value("If-Modified-Since"))) {
        res.status = 304;
        return;
    }
    // JPEG tiles ignore the tile's version, while PNG tiles carry it, so MarkTileChanged alters
    // only the PNG bytes.
    if (tile.bJpeg) {
        res.set_content(TileJpeg(tile.x, tile.y, tile.z), "image/jpeg");
    } else {
        res.set_content(
            TilePng(tile.x, tile.y, tile.z, m_versions.VersionOf(tile.x, tile.y, tile.z)),
            "image/png");
    }
}

// The body goes out through a provider that httplib calls for each next piece; a provider that
// gives false ends the answer and closes the connection.
void CTileServer::CImpl::AnswerInPieces(const CTile& tile, ETileFault fault,
                                        httplib::Response& res) {
    // The provider outlives this call, so it holds the body through a shared pointer that each
    // copy of the lambda keeps alive.
    auto body = std::make_shared<const std::string>(TilePng(tile.x, tile.y, tile.z));
    size_t pieceBytes = 0;
    int pauseMs = 0;
    int nCuts = 0;  // a cut from now on ends this answer's stall, even before the stall begins
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A piece size of 0 is raised to 1, so each provider call writes at least one byte.
        pieceBytes = std::max<size_t>(m_nSlowPieceBytes, 1);
        pauseMs = m_nSlowPauseMs;
        nCuts = m_nStallCuts;
    }
    auto provider = [this, body, fault, pieceBytes, pauseMs, nCuts](size_t offset, size_t length,
                                                                    httplib::DataSink& sink) {
        switch (fault) {
            case ETileFault::HalfBodyThenClose:
                // With a 1000-byte body, 500 bytes go out, then the connection closes although
                // 1000 were announced.
                if (offset >= body->size() / 2) {
                    return false;
                }
                return sink.write(body->data() + offset, body->size() / 2 - offset);
            case ETileFault::Stall:
                if (offset >= kStallAfterBytes) {
                    WaitUntilStallCut(nCuts);
                    return false;
                }
                return sink.write(body->data(), std::min(kStallAfterBytes, length));
            default:
                // Each piece after the first waits the pause first; a stop during the pause ends
                // the answer.
                if (offset > 0 && !WaitUnlessStopping(pauseMs)) {
                    return false;
                }
                return sink.write(body->data() + offset, std::min(pieceBytes, length));
        }
    };
    // The full size is announced up front, so each of the three faults leaves the client short of
    // the announced length.
    res.set_content_provider(body->size(), "image/png", provider);
}

CTileServer::CTileServer()
    : m_pImpl(std::make_unique<CImpl>(std::make_unique<httplib::Server>())) {}

// The TLS variant loads the certificate and key files; BaseUrl then gives https.
CTileServer::CTileServer(const std::string& certificateFile, const std::string& keyFile)
    : m_pImpl(std::make_unique<CImpl>(
          std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str()))),
      m_bTls(true) {}

CTileServer::~CTileServer() {
    Stop();
}

// At least one thread. It takes effect only if set before Start.
void CTileServer::SetThreadCount(size_t count) {
    m_pImpl->m_nThreadCount = std::max<size_t>(count, 1);
}

void CTileServer::SetKeepAliveTimeoutSeconds(int seconds) {
    m_pImpl->m_nKeepAliveSeconds = seconds;
}

bool CTileServer::Start(const std::string& address, int port) {
    return m_pImpl->Start(address, port);
}

// 0 until Start succeeds; afterwards, the port actually bound, also when 0 was asked for.
int CTileServer::Port() const {
    return m_pImpl->m_nPort;
}

void CTileServer::Stop() {
    m_pImpl->Stop();
}

// Releases all answers stalled now, and those that started before this call but have not yet
// reached their stall.
void CTileServer::CutStalls() {
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
        ++m_pImpl->m_nStallCuts;
    }
    m_pImpl->m_changed.notify_all();
}

// Permanent until cleared: any count left from SetFaultTimes is dropped.
void CTileServer::SetFault(int x, int y, int z, ETileFault fault) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_faults[{x, y, z}] = fault;
    m_pImpl->m_faultTimes.erase({x, y, z});
}

void CTileServer::SetFaultTimes(int x, int y, int z, ETileFault fault, int times) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_faults[{x, y, z}] = fault;
    m_pImpl->m_faultTimes[{x, y, z}] = times;
}

void CTileServer::SetRetryAfter(const std::string& value) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_strRetryAfter = value;
}

void CTileServer::SetDefaultFault(ETileFault fault) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_defaultFault = fault;
}

// Resets the fault settings, the delay and the redirect status and body. The slow-body pace, the
// recording flag, the redirect base, the recorded requests and the tile versions are kept.
void CTileServer::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_faults.clear();
    m_pImpl->m_faultTimes.clear();
    m_pImpl->m_strRetryAfter.clear();
    m_pImpl->m_defaultFault = ETileFault::None;
    m_pImpl->m_nDelayMs = 0;
    m_pImpl->m_nRedirectStatus = 302;
    m_pImpl->m_strRedirectBody.clear();
}

void CTileServer::SetRedirectStatus(int status) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_nRedirectStatus = status;
}

void CTileServer::SetRedirectBody(const std::string& body) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_strRedirectBody = body;
}

void CTileServer::SetDelayMs(int ms) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_nDelayMs = ms;
}

void CTileServer::SetSlowBodyPace(size_t bytesPerPiece, int msBetweenPieces) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_nSlowPieceBytes = bytesPerPiece;
    m_pImpl->m_nSlowPauseMs = msBetweenPieces;
}

void CTileServer::SetRedirectBase(const std::string& base) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_strRedirectBase = base;
}

std::string CTileServer::BaseUrl() const {
    // Always the loopback address with the bound port, whatever address Start was given.
    return (m_bTls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port());
}

void CTileServer::SetRecordRequests(bool record) {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_bRecord = record;
}

std::vector<CTileRequest> CTileServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    // Returns a copy, so the caller can read it while handlers keep recording.
    return m_pImpl->m_requests;
}

void CTileServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
    m_pImpl->m_requests.clear();
}

bool CTileServer::WaitForRequestCount(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_pImpl->m_mutex);
    // True as soon as at least count requests are recorded, counting those from before the call;
    // false if the timeout passes first.
    return m_pImpl->m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [&] { return m_pImpl->m_requests.size() >= count; });
}

namespace {

// A 1-bit image whose pixels are all zero, so each pixel is the single palette colour; each row is
// 256 / 8 = 32 bytes.
std::string OneColourPng(uint8_t r, uint8_t g, uint8_t b) {
    CPaletteImage image;
    image.nWidth = 256;
    image.nHeight = 256;
    image.nBitDepth = 1;
    image.palette = {r, g, b};
    image.pixels.assign(image.RowBytes() * 256, 0);
    return EncodePng(image);
}

}  // namespace

std::string CTileServer::PlaceholderPng() {
    // Built once, on first use, then copied out on each call.
    static const std::string png = OneColourPng(0xee, 0xee, 0xee);
    return png;
}

std::string CTileServer::UniformPng() {
    static const std::string png = OneColourPng(0xaa, 0xd3, 0xdf);
    return png;
}

std::string CTileServer::TilePng(int x, int y, int z) {
    return RenderTilePng(x, y, z);
}

std::string CTileServer::TilePng(int x, int y, int z, int version) {
    return CTileVersions::VersionedPng(RenderTilePng(x, y, z), version);
}

void CTileServer::SetValidators(bool bETag, bool bLastModified) {
    m_pImpl->m_versions.SetValidators(bETag, bLastModified);
}

void CTileServer::MarkTileChanged(int x, int y, int z) {
    m_pImpl->m_versions.MarkChanged(x, y, z);
}

std::string CTileRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Compares case-insensitively by setting bit 0x20 on both sides. The first matching header
        // wins, and an absent header gives an empty string, the same as an empty value.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(),
                       [](char a, char b) { return (a | 0x20) == (b | 0x20); })) {
            return value;
        }
    }
    return {};
}

std::string CTileServer::TileJpeg(int x, int y, int z) {
    return RenderTileJpeg(x, y, z);
}

std::string CTileServer::TilePath(int form, int x, int y, int z) {
    const std::string coordinates = "x=" + std::to_string(x) + "&y=" + std::to_string(y) +
                                    "&z=" + std::to_string(z) + "&s=Galileo";
    // Form 0 gives the first route's shape and any other value the second, in the layout
    // ParseTilePath reads back.
    return form == 0 ? "/vt/lyrs=m@187000000&hl=zh-CN&src=app&" + coordinates
                     : "/vt/lyrs=m@196000000&" + coordinates;
}
