// The tile fetcher over the HTTP client: a session of its own on a client that it may share
// with the other fetchers of a run, so that they share the connections. Each fetch is handed to
// the client's transfer thread once, which writes the body where it belongs as it arrives, and
// comes back once with its outcome, logged in the calling thread's log. Used by one thread at a
// time.
#pragma once

#include <memory>
#include <string>

#include "http/HttpSession.h"
#include "net/TileFetcher.h"

class CFolderHandles;

class CHttpFetcher : public ITileFetcher {
public:
    // Throws CHttpException when the session cannot be set up (pClient must trust the options'
    // CA file). pFolders, when given, keeps tile folders open across the fetches of a run.
    CHttpFetcher(const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort,
                 std::shared_ptr<CHttpClient> pClient,
                 std::shared_ptr<CFolderHandles> pFolders = nullptr);
    ~CHttpFetcher() override;

    CFetchOutcome FetchToFile(const CFetchRequest& request,
                              const std::filesystem::path& file) override;
    CResult<std::string> FetchToMemory(const CFetchRequest& request, size_t nMaxBytes) override;

private:
    CHttpSession m_session;
    bool m_bAcceptAnyBody = false;
    std::shared_ptr<CFolderHandles> m_pFolders;
};
