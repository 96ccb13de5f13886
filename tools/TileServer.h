// A local tile server for tests, benchmarks and the demo: answers the two tile URL forms
// (/vt/lyrs=m@187000000&hl=zh-CN&src=app&x=..&y=..&z=..&s=Galileo and
// /vt/lyrs=m@196000000&x=..&y=..&z=..&s=Galileo) with a generated PNG, and the forms of other
// servers: /xyz/<z>/<x>/<y>.png (or .jpg for the picture as JPEG), /tms/<z>/<x>/<row from the
// south>.png and /quadkey/<quadkey>.png, any query ignored. Records every request and injects
// faults per tile. Runs its own threads from Start to Stop.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct CTileRequest {
    std::string path;
    std::string host;       // the Host header
    std::string userAgent;  // the User-Agent header
    std::string cacheControl;
    std::string pragma;
    int remotePort = 0;  // the client's port: requests on one connection share it
    std::string target;  // the path with its query, as requested
    std::multimap<std::string, std::string> headers;  // every header, names as sent

    // The value of the first header of this name (in any case); empty when there is none.
    std::string Header(const std::string& name) const;
};

enum class ETileFault {
    None,
    Status404,
    Status204,
    Status407,  // with a Proxy-Authenticate header
    Status500,
    Status503,
    Status429,  // with the Retry-After header of SetRetryAfter, when set
    Redirect,   // 302 (or SetRedirectStatus) to /moved + the tile's other URL form, no fault there
    EmptyBody,  // 200 with a body of zero bytes
    HtmlBody,   // 200 with an HTML error page (text/html)
    XmlBody,    // 200 with an XML exception (application/xml)
    GzipBody,   // 200 with the PNG gzip-compressed (Content-Encoding: gzip), asked for or not
    CutPng,     // 200 with the PNG less its IEND chunk, its whole (shorter) length announced
    CutJpeg,    // 200 with the tile as JPEG less its end marker
    HalfBodyThenClose,      // announces the whole length, sends half, closes the connection
    SlowBody,               // the body in small pieces with pauses (SetSlowBodyPace)
    Stall,                  // 100 bytes of the body, then nothing until Stop or CutStalls
    RedirectLoop,           // 302 to the same URL, for ever
    RedirectToFile,         // 302 to a file: URL
    RedirectToOtherServer,  // 302 to SetRedirectBase + /moved + the tile's other URL form
    Placeholder,            // 200 with PlaceholderPng(), the same "no data here" for every tile
    MarkedPlaceholder,      // 200 with the tile's PNG and the header kPlaceholderHeader
    Uniform,                // 200 with UniformPng(): one colour, no drawing
};

// The header and value a MarkedPlaceholder answer carries.
inline constexpr const char* kPlaceholderHeader = "X-Tile-Status: empty";

class CTileServer {
public:
    CTileServer();  // plain http
    // https with the certificate (and the chain to present after it) and the private key in
    // these PEM files; Start fails when they cannot be used.
    CTileServer(const std::string& certificateFile, const std::string& keyFile);
    ~CTileServer();  // stops
    CTileServer(const CTileServer&) = delete;
    CTileServer& operator=(const CTileServer&) = delete;

    // Settings for Start; ignored afterwards. Worker threads bound the number of connections
    // served at once (each keeps its thread while it stays open).
    void SetThreadCount(size_t count);
    void SetKeepAliveTimeoutSeconds(int seconds);

    // Listens on address:port (port 0: any free port) and serves until Stop. One Start per
    // object; false when the port cannot be bound.
    bool Start(const std::string& address = "127.0.0.1", int port = 0);
    int Port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string BaseUrl() const;

    // Ends stalled and delayed answers, closes the listening socket and waits for the worker
    // threads. A connection kept open by a client ends within the keep-alive time-out (1 s by
    // default). Safe to call twice.
    void Stop();

    // The answers stalled now (the Stall fault) close their connections, their bodies cut
    // short, while the server goes on serving: a connection that breaks mid-body at a moment
    // of the test's choosing.
    void CutStalls();

    void SetFault(int x, int y, int z, ETileFault fault);
    // The fault for the next `times` requests of the tile only; the tile answers normally after.
    void SetFaultTimes(int x, int y, int z, ETileFault fault, int times);
    void SetRetryAfter(const std::string& value);  // empty: 429 answers carry none
    void SetDefaultFault(ETileFault fault);        // for tiles without a fault of their own
    void ClearFaults();       // every tile answers normally again, and 429 without Retry-After
    void SetDelayMs(int ms);  // waited before every answer
    void SetSlowBodyPace(size_t bytesPerPiece, int msBetweenPieces);
    // Where RedirectToOtherServer points: a scheme, host and port such as "https://127.0.0.1:8443".
    void SetRedirectBase(const std::string& base);
    void SetRedirectStatus(int status);  // of the Redirect fault, 300 to 399; ClearFaults: 302
    // The body (text/html) of every redirect fault's answer but a 304's, which has none; empty,
    // as after ClearFaults: no body. A client must drop it and follow the Location.
    void SetRedirectBody(const std::string& body);

    // Conditional requests: with validators on, a tile's 200 carries an ETag, a Last-Modified or
    // both, and a request whose If-None-Match or If-Modified-Since matches the tile as it is now
    // gets 304 without a body. Off by default.
    void SetValidators(bool bETag, bool bLastModified);
    // The tile's later answers are a new version: other bytes (TilePng(x, y, z, version)), new
    // validators.
    void MarkTileChanged(int x, int y, int z);

    void SetRecordRequests(bool record);  // on by default; the demo turns it off
    std::vector<CTileRequest> Requests() const;
    void ClearRequests();
    // Waits until at least count requests are recorded; false if timeoutMs passes first.
    bool WaitForRequestCount(size_t count, int timeoutMs) const;

    // The body of tile (x, y, z) when no fault applies.
    static std::string TilePng(int x, int y, int z);
    // Its body once MarkTileChanged has been called version times for it.
    static std::string TilePng(int x, int y, int z, int version);
    // The image a Placeholder answer sends, and a Uniform one: a 256 x 256 PNG of one colour
    // (each its own).
    static std::string PlaceholderPng();
    static std::string UniformPng();
    // The body of tile (x, y, z) asked for as .jpg.
    static std::string TileJpeg(int x, int y, int z);

    // The two URL paths of a tile: form 0 carries hl=zh-CN&src=app, form 1 does not.
    static std::string TilePath(int form, int x, int y, int z);

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
    bool m_bTls = false;
};
