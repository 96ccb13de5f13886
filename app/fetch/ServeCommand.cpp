#include "app/fetch/ServeCommand.h"

#include <chrono>
#include <memory>
#include <thread>

#include "app/fetch/FetchExitCodes.h"
#include "app/fetch/ServeDaemon.h"
#include "app/fetch/ServeListener.h"
#include "app/fetch/ServeRouter.h"
#include "app/fetch/StandardError.h"
#include "export/TileStore.h"
#include "platform/Utf8.h"

namespace {

// How often the main thread looks at the stop signals while the server runs.
constexpr std::chrono::milliseconds kSignalCheck(100);

// A source's name in URLs: its file name without the extension, or its folder's name.
std::string NameOf(const std::filesystem::path& source) {
    std::filesystem::path path = source;
    if (!path.has_filename()) {
        path = path.parent_path();  // "maps/"
    }
    const std::string name =
        Utf8OfPath(path.has_extension() && !std::filesystem::is_directory(path) ? path.stem()
                                                                                : path.filename());
    return name.empty() || name == "." || name == ".." ? "tiles" : name;
}

CResult<std::vector<std::unique_ptr<CServedSource>>> OpenSources(const CServeOptions& options) {
    using CSources = CResult<std::vector<std::unique_ptr<CServedSource>>>;
    std::vector<std::unique_ptr<CServedSource>> sources;
    for (const std::filesystem::path& path : options.sources) {
        CResult<std::unique_ptr<ITileStore>> opened = OpenTileStore(path);
        if (!opened) {
            return CSources::Failure(opened.Reason());
        }
        const std::string name = NameOf(path);
        for (const std::unique_ptr<CServedSource>& pOther : sources) {
            if (pOther->Name() == name) {
                return CSources::Failure("Two sources would both be served as /" + name + "/: " +
                                         Utf8OfPath(pOther->Path()) + " and " + Utf8OfPath(path) +
                                         "; rename one, or serve them from two servers");
            }
        }
        sources.push_back(std::make_unique<CServedSource>(name, path, std::move(opened.Value())));
    }
    return sources;
}

}  // namespace

int RunServeCommand(const CServeOptions& options, const CStopSignals& signals) {
    CResult<std::vector<std::unique_ptr<CServedSource>>> opened = OpenSources(options);
    if (!opened) {
        PrintError(opened.Reason());
        return kExitBadInput;
    }
    std::vector<std::unique_ptr<CServedSource>> sources = std::move(opened.Value());
    const CResult<CListener> listener = ListenOn(options.strBind, options.nPort);
    if (!listener) {
        PrintError(listener.Reason());
        return kExitBadInput;
    }
    const std::string url =
        "http://" + listener->strUrlHost + ":" + std::to_string(listener->nPort);
    std::vector<std::string> lines;
    for (const std::unique_ptr<CServedSource>& pSource : sources) {
        const std::string path = sources.size() == 1 ? std::string() : "/" + pSource->Name();
        lines.push_back(std::string("Serving the ") + pSource->Kind() + " " +
                        Utf8OfPath(pSource->Path()) + " at " + url + path + "/{z}/{x}/{y}.png" +
                        (sources.size() == 1 ? "; Ctrl-C ends" : ""));
    }
    const CServeHeaders headers{options.strCorsOrigin, options.strPublicUrl, url};
    {
        // Its end closes every connection and the socket.
        CServeDaemon daemon(*listener, std::make_unique<CServeRouter>(std::move(sources), headers),
                            options.bAccessLog);
        if (!daemon.Running()) {
            PrintError("Cannot start the server on " + url);
            return kExitBadInput;
        }
        for (const std::string& line : lines) {
            PrintError(line);
        }
        if (lines.size() > 1) {
            PrintError("The sources are listed at " + url + "/index.json; Ctrl-C ends");
        }
        if (!listener->bLoopbackOnly) {
            PrintError("Warning: listening on " + options.strBind +
                       " lets other machines on the network read these tiles, not only this one");
        }
        while (signals.Count() == 0) {
            std::this_thread::sleep_for(kSignalCheck);
        }
    }
    PrintError("Stopped serving");
    return kExitAllSaved;
}
