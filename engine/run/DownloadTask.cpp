#include "engine/run/DownloadTask.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/folder/SaveFolderLayout.h"
#include "engine/hosts/TileLocation.h"
#include "http/HttpDate.h"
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
// the fetcher makes sure of the file's folder itself.
void EnsureTileFolder(const std::string& strFolder) {
    thread_local std::string s_strLastFolder;
    if (strFolder != s_strLastFolder) {
        std::error_code error;
        std::filesystem::create_directories(strFolder, error);
        s_strLastFolder = strFolder;
    }
}

// The save folder in the kernel's form. A worker's tiles share their save folder, so it is
// converted once per worker rather than once per tile.
const std::string& NativeSaveFolder(const std::wstring& strSavePath) {
    thread_local std::wstring s_strWide;
    thread_local std::string s_strNative;
    if (strSavePath != s_strWide || s_strNative.empty()) {
        s_strNative = ToNativePath(strSavePath);
        s_strWide = strSavePath;
    }
    return s_strNative;
}

// The file's time in seconds since 1970; 0 when it cannot be read, which makes any file old.
int64_t FileTimeSeconds(const std::filesystem::path& file) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    if (error) {
        return 0;
    }
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

bool IsOldEnough(const std::filesystem::path& file, int64_t nAgeSeconds) {
    const int64_t nNow = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return nNow - FileTimeSeconds(file) >= nAgeSeconds;
}

// The next refresh counts the tile's age from this answer.
void RenewFileTime(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), error);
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
    std::optional<std::string> url = m_pControl->hosts.TileUrl(m_nLanguage, m_nServer, m_index);
    if (!url) {
        return false;
    }
    m_strUrl = std::move(*url);
    m_strShownUrl = m_pControl->hosts.ShownUrl(m_nLanguage, m_nServer, m_strUrl);
    return true;
}

CTaskOutcome CDownloadTask::GetTaskOutcome() const {
    return {m_eOutcome,    m_bOutOfSpace,      m_bProxyCredentials,
            m_strShownUrl, m_strFailureReason, m_nBytes};
}

void CDownloadTask::GiveUp(std::wstring strReason) {
    BuildUrl();
    Fail(WideToUtf8(strReason));
}

bool CDownloadTask::Run() {
    if (!BuildUrl()) {
        ThreadLog() << L"No tile url for language " << m_nLanguage << L" server " << m_nServer
                    << L", tile skipped!!! " << LogEndl;
        return Fail("no tile URL for language " + std::to_string(m_nLanguage) + " server " +
                    std::to_string(m_nServer));
    }
    const std::string strFolder = TileFolderPath(NativeSaveFolder(m_strSavePath), m_index);
    const std::filesystem::path file = TileFilePath(strFolder, m_index);
    const bool bRefresh = m_pControl->pValidators != nullptr;
    std::error_code error;
    if ((m_bSkipSaved || bRefresh) && std::filesystem::is_regular_file(file, error)) {
        if (bRefresh && IsOldEnough(file, m_pControl->nRefreshAgeSeconds)) {
            return Refresh(file);
        }
        m_eOutcome = ETileOutcome::Skipped;
        return true;
    }
    EnsureTileFolder(strFolder);
    return Fetch(file);
}

// Asked with the validators the server sent with the file, or else with the file's time.
bool CDownloadTask::Refresh(const std::filesystem::path& file) {
    CFetchRequest request(m_strUrl);
    request.pHeaders = &m_pControl->hosts.Headers(m_nLanguage, m_nServer);
    request.pPlaceholders = m_pControl->pPlaceholders.get();
    request.bSkipBlank = m_pControl->bSkipBlank;
    if (const std::optional<CTileValidators> known = m_pControl->pValidators->Find(m_index)) {
        request.strIfNoneMatch = known->strETag;
        request.strIfModifiedSince = known->strLastModified;
    }
    if (!request.IsConditional()) {
        request.strIfModifiedSince = HttpDate(FileTimeSeconds(file));
    }
    const CTileFetchResult result = FetchTile(request, file, *m_pControl, m_strShownUrl);
    if (!result.bSaved) {
        return Failed(result);
    }
    if (result.bPlaceholder || result.bBlank) {
        m_eOutcome = result.bPlaceholder ? ETileOutcome::Placeholder : ETileOutcome::Blank;
        return true;
    }
    if (result.bNotModified) {
        RenewFileTime(file);
        m_eOutcome = ETileOutcome::Unchanged;
    } else {
        m_eOutcome = ETileOutcome::Refreshed;
        m_nBytes = result.nBytes;
    }
    // A 304 need not repeat the validators; those the file was asked with still hold then.
    if (!result.bNotModified || !result.validators.IsEmpty()) {
        m_pControl->pValidators->Record(m_index, result.validators);
    }
    return true;
}

bool CDownloadTask::Fail(std::string strReason) {
    m_eOutcome = ETileOutcome::Failed;
    m_strFailureReason = strReason.empty() ? std::string("download failed") : std::move(strReason);
    return false;
}

bool CDownloadTask::Fetch(const std::filesystem::path& file) {
    CFetchRequest request(m_strUrl);
    request.pHeaders = &m_pControl->hosts.Headers(m_nLanguage, m_nServer);
    request.pPlaceholders = m_pControl->pPlaceholders.get();
    request.bSkipBlank = m_pControl->bSkipBlank;
    const CTileFetchResult result = FetchTile(request, file, *m_pControl, m_strShownUrl);
    if (result.bSaved && (result.bPlaceholder || result.bBlank)) {
        m_eOutcome = result.bPlaceholder ? ETileOutcome::Placeholder : ETileOutcome::Blank;
        return true;
    }
    if (result.bSaved) {
        m_eOutcome = ETileOutcome::Saved;
        m_nBytes = result.nBytes;
        if (m_pControl->pValidators) {
            m_pControl->pValidators->Record(m_index, result.validators);
        }
        return true;
    }
    return Failed(result);
}

bool CDownloadTask::Failed(const CTileFetchResult& result) {
    if (result.nRequests == 0) {
        return false;  // never asked for: not fetched, which is not a failure of the tile
    }
    m_bOutOfSpace = result.lastFailure.bNoSpace;
    m_bProxyCredentials = result.lastFailure.bProxyCredentials;
    if (result.nRequests > 1) {
        return Fail(result.strReason + " (after " + std::to_string(result.nRequests) +
                    " requests)");
    }
    return Fail(result.strReason);
}
