#include "app/fetch/ServeCommand.h"

#include <httplib.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/StandardError.h"
#include "export/TileStore.h"
#include "net/ContentHash.h"
#include "net/ImageFormat.h"

namespace {

// How often the main thread looks at the stop signals while the server runs.
constexpr std::chrono::milliseconds kSignalCheck(100);

// Tiles rarely change once saved; an hour keeps a viewer from asking again while panning.
constexpr char kCacheControl[] = "public, max-age=3600";

const char* ContentTypeOf(const std::string& bytes) {
    const std::optional<EImageFormat> eFormat = DetectImageFormat(bytes);
    return eFormat ? ImageContentType(*eFormat) : "application/octet-stream";
}

std::optional<int64_t> Number(const std::string& text) {
    int64_t nValue = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return nValue;
}

void AnswerTile(ITileStore& source, const httplib::Request& request, httplib::Response& response) {
    const std::optional<int64_t> nZoom = Number(request.matches[1]);
    const std::optional<int64_t> nX = Number(request.matches[2]);
    const std::optional<int64_t> nY = Number(request.matches[3]);
    const std::optional<std::string> tile =
        nZoom && nX && nY && *nZoom <= 30 ? source.Tile(static_cast<int32_t>(*nZoom), *nX, *nY)
                                          : std::nullopt;
    if (!tile) {
        response.status = 404;
        response.set_content("No such tile\n", "text/plain");
        return;
    }
    char etag[24];
    std::snprintf(etag, sizeof etag, "\"%016llx\"",
                  static_cast<unsigned long long>(ContentHash(*tile)));
    response.set_header("ETag", etag);
    response.set_header("Cache-Control", kCacheControl);
    if (request.get_header_value("If-None-Match") == etag) {
        response.status = 304;
        return;
    }
    response.set_content(*tile, ContentTypeOf(*tile));
}

}  // namespace

int RunServeCommand(const CServeOptions& options, const CStopSignals& signals) {
    CResult<std::unique_ptr<ITileStore>> opened = OpenTileStore(options.source);
    if (!opened) {
        PrintError(opened.Reason());
        return kExitBadInput;
    }
    const std::unique_ptr<ITileStore> pSource = std::move(opened.Value());
    httplib::Server server;
    server.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which would let a second server share a
    // port in use instead of saying so.
    server.set_socket_options([](int fd) {
        const int nYes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nYes, sizeof nYes);
    });
    server.Get(R"(/(\d+)/(\d+)/(\d+)\.(png|jpg|jpeg|webp))",
               [&](const httplib::Request& request, httplib::Response& response) {
                   AnswerTile(*pSource, request, response);
               });
    int nPort = options.nPort;
    const bool bBound = nPort == 0 ? (nPort = server.bind_to_any_port(options.strBind)) > 0
                                   : server.bind_to_port(options.strBind, nPort);
    if (!bBound) {
        PrintError("Cannot listen on " + options.strBind + " port " +
                   std::to_string(options.nPort) +
                   ": the port is in use or the address is not this machine's; choose another "
                   "with --port or --bind");
        return kExitBadInput;
    }
    PrintError(std::string("Serving the ") + pSource->Kind() + " " + options.source.native() +
               " at http://" + options.strBind + ":" + std::to_string(nPort) +
               "/{z}/{x}/{y}.png; Ctrl-C ends");
    std::future<bool> listening =
        std::async(std::launch::async, [&server] { return server.listen_after_bind(); });
    while (signals.Count() == 0 &&
           listening.wait_for(kSignalCheck) == std::future_status::timeout) {
    }
    // A stop asked before the listening thread got going is lost, and that thread would then
    // serve for ever: it is asked again until the thread has ended.
    server.stop();
    while (listening.wait_for(kSignalCheck) == std::future_status::timeout) {
        server.stop();
    }
    listening.get();
    PrintError("Stopped serving");
    return kExitAllSaved;
}
