#include "net/TileFetcher.h"

#include <map>
#include <mutex>
#include <utility>

#include "http/HttpClient.h"
#include "net/HttpFetcher.h"
#include "platform/FolderHandles.h"

namespace {

// Every fetcher it makes shares one client per trust and connection cap, so that the
// fetchers of a run share their connections (one over HTTP/2).
class CHttpTileFetchers : public ITileFetcherFactory {
public:
    CResult<std::unique_ptr<ITileFetcher>> MakeFetcher(
        const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort) const override {
        try {
            return std::unique_ptr<ITileFetcher>(std::make_unique<CHttpFetcher>(
                options, std::move(pAbort), ClientFor(options), m_pFolders));
        } catch (const CHttpException& error) {
            return CResult<std::unique_ptr<ITileFetcher>>::Failure(error.Message());
        }
    }

private:
    std::shared_ptr<CHttpClient> ClientFor(const CHttpOptions& options) const {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<CHttpClient>& pClient =
            m_clients[{options.strCaFile, options.nMaxConnectionsPerHost}];
        if (!pClient) {
            pClient =
                std::make_shared<CHttpClient>(options.strCaFile, options.nMaxConnectionsPerHost);
        }
        return pClient;
    }

    // The tile folders kept open across the fetches of the run or view.
    const std::shared_ptr<CFolderHandles> m_pFolders = std::make_shared<CFolderHandles>();
    mutable std::mutex m_mutex;
    // By CA file and connection cap; under m_mutex.
    mutable std::map<std::pair<std::string, uint32_t>, std::shared_ptr<CHttpClient>> m_clients;
};

}  // namespace

std::shared_ptr<ITileFetcherFactory> HttpTileFetchers() {
    return std::make_shared<CHttpTileFetchers>();
}
