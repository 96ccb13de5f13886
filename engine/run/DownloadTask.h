// The job of fetching one tile into its file. Created by the mission for each tile it hands
// out; run once by one worker; holds the tile, the save folder, the template indices and,
// after its run, what became of the tile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/geometry/TileGeometry.h"
#include "engine/run/TileFetch.h"
#include "engine/threads/Task.h"

class CDownloadTask : public ITask {
public:
    // pControl, when given, lends the run's hosts, HTTP options, retries, rate limit and stop
    // signal; the task shares it. Without it the tile gets one request from the compiled host.
    CDownloadTask(CTileIndex index, const std::wstring& strSavePath, int32_t nLanguage,
                  int32_t nServer, bool bSkipSaved = false,
                  std::shared_ptr<CTileFetchControl> pControl = nullptr);

    // Creates the tile's folders and fetches its URL into its file with the worker's fetcher.
    // False when the indices name no URL template, the fetcher cannot be made, or the fetch
    // fails; every failure leaves a line in the calling thread's log. A skipped tile gives true.
    // When the run refreshes, a saved tile old enough is asked for "only if changed".
    bool Run() override;

    CTileIndex GetTileIndex() const override { return m_index; }
    CTaskOutcome GetTaskOutcome() const override;

    // Marks the tile failed with this reason without running it; its URL is the one Run would
    // have asked for. For the tile of a worker that a forced end left running.
    void GiveUp(std::wstring strReason);

    ETileOutcome GetOutcome() const { return m_eOutcome; }
    // Why the tile failed, in a few words ("status 404", "cannot write <path>") in UTF-8; empty
    // unless it failed.
    const std::string& GetFailureReason() const { return m_strFailureReason; }
    // The tile failed because the disk is full.
    bool IsOutOfSpace() const { return m_bOutOfSpace; }
    // The UTF-8 URL asked for (or that would have been); empty when the indices name no
    // template.
    const std::string& GetUrl() const { return m_strUrl; }

private:
    bool BuildUrl();
    bool Fetch(const std::filesystem::path& file);
    bool Refresh(const std::filesystem::path& file);
    bool Failed(const CTileFetchResult& result);
    bool Fail(std::string strReason);

    CTileIndex m_index;
    std::wstring m_strSavePath;
    int32_t m_nLanguage;
    int32_t m_nServer;
    bool m_bSkipSaved;
    std::shared_ptr<CTileFetchControl> m_pControl;
    ETileOutcome m_eOutcome = ETileOutcome::NotRun;
    std::string m_strFailureReason;
    std::string m_strUrl;
    std::string m_strShownUrl;  // m_strUrl with the template's query values masked
    bool m_bOutOfSpace = false;
    bool m_bProxyCredentials = false;
    int64_t m_nBytes = 0;  // of the file saved or refreshed
};
