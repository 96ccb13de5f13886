// The fetcher over the HTTP client: a session of its own, and the response its last Open got
// until the next Open, the end of a FetchToFile or FetchToMemory, or its destruction. The steps
// (Open, then SaveBody or ReadBody) serve the fetcher interface of the tiles and the older
// one-call-at-a-time interface alike, so that both log the same lines and write files the one way.
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpSession.h"
#include "net/TileFetcher.h"

class CReplacingFile;
class CTileBodyCheck;

class CHttpFetcher : public ITileFetcher {
public:
    // Throws CHttpException when the session cannot be set up. Requests go through pClient
    // (shared with other fetchers), or through a client of the fetcher's own when null.
    explicit CHttpFetcher(const CHttpOptions& options,
                          std::shared_ptr<const CHttpAbort> pAbort = nullptr,
                          std::shared_ptr<CHttpClient> pClient = nullptr);
    ~CHttpFetcher() override;

    CFetchOutcome FetchToFile(const CFetchRequest& request,
                              const std::filesystem::path& file) override;
    CResult<std::string> FetchToMemory(const CFetchRequest& request, size_t nMaxBytes) override;

    // Closes what the last Open opened, then asks for the URL; saved only for status 200, and
    // not modified for a conditional request's 304 (which has no body to save).
    CFetchOutcome Open(const CFetchRequest& request);

    // The open response's body into the file (made whole or not at all; its folder is made
    // when missing), or appended to body up to nMaxBytes. With bTile, the body is saved only
    // when it is a whole image (unless the options accept any body); nothing of a refused one
    // is left on disk.
    CFetchOutcome SaveBody(const std::filesystem::path& file, bool bTile = false);
    CFetchOutcome ReadBody(std::string& body, size_t nMaxBytes);

    // The response of the last Open that got one; null otherwise.
    const CHttpResponse* OpenResponse() const;

private:
    // The open response's body into target, fed to pCheck (when given) as it comes; false when
    // a write failed. Throws CHttpException when the body breaks off.
    bool StreamBody(CReplacingFile& target, CTileBodyCheck* pCheck);

    CHttpSession m_session;
    bool m_bAcceptAnyBody = false;
    std::unique_ptr<CHttpRequest> m_pOpen;
};
