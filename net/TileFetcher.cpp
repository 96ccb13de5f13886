#include "net/TileFetcher.h"

#include "net/HttpFetcher.h"

namespace {

class CHttpTileFetchers : public ITileFetcherFactory {
public:
    CResult<std::unique_ptr<ITileFetcher>> MakeFetcher(
        const CHttpOptions& options, std::shared_ptr<const CHttpAbort> pAbort) const override {
        try {
            return std::unique_ptr<ITileFetcher>(
                std::make_unique<CHttpFetcher>(options, std::move(pAbort)));
        } catch (const CHttpException& error) {
            return CResult<std::unique_ptr<ITileFetcher>>::Failure(error.Message());
        }
    }
};

}  // namespace

std::shared_ptr<ITileFetcherFactory> HttpTileFetchers() {
    static const auto s_pFactory = std::make_shared<CHttpTileFetchers>();
    return s_pFactory;
}
