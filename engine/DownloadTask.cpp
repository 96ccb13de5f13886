#include "engine/DownloadTask.h"

#include <optional>
#include <utility>

#include "engine/SaveFolderLayout.h"
#include "engine/TileLocation.h"
#include "net/WinInetHttpFecher.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace {

// Tasks without a run of their own: the compiled hosts, one request, never stopped. Never
// destroyed, as a worker left running at the process's end may still use it.
const std::shared_ptr<CTileFetchControl>& OneRequestControl() {
    static const auto* s_pControl =
        new std::shared_ptr<CTileFetchControl>(std::make_shared<CTileFetchControl>());
    return *s_pControl;
}

// Consecutive tiles of a worker mostly share their folder (rows of one column), so a worker
// creates a folder once rather than for every tile. Sound even if the folder vanishes later:
// SaveToFile makes sure of the file's folder itself.
void EnsureTileFolder(const std::wstring& strFolder) {
    thread_local std::wstring s_strLastFolder;
    if (strFolder != s_strLastFolder) {
        CreateFolderTree(strFolder);
        s_strLastFolder = strFolder;
    }
}

}  // namespace

CDownloadTask::CDownloadTask(CTileIndex index, const std::wstring& strSavePath, int32_t nLanguage,
                             int32_t nServer, bool bSkipSaved,
                             std::shared_ptr<CTileFetchControl> pControl)
    : m_index(index),
      m_strSavePath(strSavePath),
      m_nLanguage(nLanguage),
      m_nServer(nServer),
      m_bSkipSaved(bSkipSaved),
      m_pControl(pControl ? std::move(pControl) : OneRequestControl()) {}

bool CDownloadTask::BuildUrl() {
    std::optional<std::wstring> url = m_pControl->hosts.TileUrl(m_nLanguage, m_nServer, m_index);
    if (!url) {
        return false;
    }
    m_strUrl = std::move(*url);
    return true;
}

CTaskOutcome CDownloadTask::GetTaskOutcome() const {
    return {m_eOutcome, m_bOutOfSpace, m_strUrl, m_strFailureReason};
}

void CDownloadTask::GiveUp(std::wstring strReason) {
    BuildUrl();
    Fail(std::move(strReason));
}

bool CDownloadTask::Run() {
    if (!BuildUrl()) {
        ThreadLog() << L"No tile url for language " << m_nLanguage << L" server " << m_nServer
                    << L", tile skipped!!! " << LogEndl;
        return Fail(L"no tile URL for language " + std::to_wstring(m_nLanguage) + L" server " +
                    std::to_wstring(m_nServer));
    }
    const std::wstring strFolder = TileFolderPath(m_strSavePath, m_index);
    const std::wstring strFile = TileFilePath(strFolder, m_index);
    if (m_bSkipSaved && IsRegularFile(strFile)) {
        m_eOutcome = ETileOutcome::Skipped;
        return true;
    }
    EnsureTileFolder(strFolder);
    return Fetch(strFile);
}

bool CDownloadTask::Fail(std::wstring strReason) {
    m_eOutcome = ETileOutcome::Failed;
    m_strFailureReason =
        strReason.empty() ? std::wstring(L"download failed") : std::move(strReason);
    return false;
}

bool CDownloadTask::Fetch(const std::wstring& strFile) {
    const CTileFetchResult result = FetchTile(m_strUrl, strFile, *m_pControl);
    if (result.bSaved) {
        m_eOutcome = ETileOutcome::Saved;
        return true;
    }
    if (result.nRequests == 0) {
        return Fail(L"not requested: the download was stopped");
    }
    m_bOutOfSpace = result.lastFailure.bNoSpace;
    if (result.nRequests > 1) {
        return Fail(result.strReason + L" (after " + std::to_wstring(result.nRequests) +
                    L" requests)");
    }
    return Fail(result.strReason);
}
