// The job of fetching one tile into its file. Created by the mission for each tile it hands
// out; run once by one worker; holds only the tile, the save folder and the template indices.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Task.h"
#include "engine/TileGeometry.h"

class CDownloadTask : public ITask {
public:
    CDownloadTask(CTileIndex index, const std::wstring& strSavePath, int32_t nLanguage,
                  int32_t nServer);

    // Creates the tile's folders and fetches its URL into its file with a fetcher of its own.
    // False when the indices name no URL template, the fetcher cannot be made, or the fetch
    // fails; every failure leaves a line in the calling thread's log.
    bool Run() override;

    CTileIndex GetTileIndex() const override { return m_index; }

private:
    bool Fetch(const std::wstring& strUrl, const std::wstring& strFile) const;

    CTileIndex m_index;
    std::wstring m_strSavePath;
    int32_t m_nLanguage;
    int32_t m_nServer;
};
