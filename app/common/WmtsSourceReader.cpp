/*
 * Fetches a WMTS capabilities document into memory over HTTP, with the run's HTTP options and
 * header lines. It parses the document and picks a source from it by the caller's choice.
 * WmtsSourceText turns such a source into one line of text.
 */
#include "app/common/WmtsSourceReader.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "engine/hosts/WmtsCapabilities.h"
#include "net/TileFetcher.h"
#include "support/UrlMask.h"

namespace {

// Capabilities of national services run to a few megabytes; more is no such document.
constexpr size_t kMaxCapabilitiesBytes = size_t{64} << 20;

}  // namespace

CResult<CWmtsSource> ReadWmtsSource(const std::string& strCapabilitiesUrl,
                                    const CWmtsChoice& choice, const CHttpOptions& http,
                                    const CHttpHeaderLines& headers) {
    using CRead = CResult<CWmtsSource>;
    // Every failure below starts with this text, so the reason names the document it concerns.
    const std::string strShown =
        "the capabilities at " + MaskUrl(strCapabilitiesUrl, strCapabilitiesUrl);
    CResult<std::unique_ptr<ITileFetcher>> fetcher = HttpTileFetchers()->MakeFetcher(http, nullptr);
    if (!fetcher) {
        return CRead::Failure(strShown + ": " + fetcher.Reason());
    }
    CFetchRequest request(strCapabilitiesUrl);
    // The request points at the caller's header lines, which outlive this call.
    request.pHeaders = &headers;
    const CResult<std::string> body =
        fetcher.Value()->FetchToMemory(request, kMaxCapabilitiesBytes);
    if (!body) {
        return CRead::Failure(strShown + ": " + body.Reason());
    }
    const CResult<CWmtsCapabilities> caps = ParseWmtsCapabilities(*body);
    if (!caps) {
        return CRead::Failure(strShown + ": " + caps.Reason());
    }
    CRead source = ChooseWmtsSource(*caps, choice);
    if (!source) {
        return CRead::Failure(strShown + ": " + source.Reason());
    }
    return source;
}

std::string WmtsSourceText(const CWmtsSource& source) {
    // nFirst starts one past the end, meaning no named zoom. The loop lowers it to the first zoom
    // with a non-empty name.
    size_t nFirst = source.matrixNames.size();
    for (size_t nZoom = 0; nZoom < source.matrixNames.size(); ++nZoom) {
        if (!source.matrixNames[nZoom].empty()) {
            nFirst = std::min(nFirst, nZoom);
        }
    }
    // Example: 19 names with zooms 0 to 4 empty give " (zooms 5 to 18)". The last zoom is the last
    // index, named or not. With no named zoom, this part is left out.
    const std::string zooms = nFirst < source.matrixNames.size()
                                  ? " (zooms " + std::to_string(nFirst) + " to " +
                                        std::to_string(source.matrixNames.size() - 1) + ")"
                                  : "";
    return "layer " + source.strLayer + ", style " + source.strStyle + ", format " +
           source.strFormat + ", matrix set " + source.strMatrixSet + zooms +
           (source.bRestful ? ", RESTful URLs" : ", KVP requests");
}
