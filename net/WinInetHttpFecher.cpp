#include "net/WinInetHttpFecher.h"

#include <array>
#include <cwchar>
#include <optional>
#include <utility>

#include "net/MimeType.h"
#include "platform/ReplacingFile.h"
#include "support/Log.h"
#include "support/StringUtil.h"

namespace {

constexpr size_t kSaveChunkBytes = 5120;
constexpr size_t kBufferChunkBytes = 1000;

// The URL as the HTTP resource reports it: "http://", the server name (no user, no port), a '/'
// unless the object path starts with one, then the object path.
std::wstring ReportedUrl(const std::wstring& url) {
    const size_t schemeEnd = url.find(L"://");
    const size_t hostStart = schemeEnd == std::wstring::npos ? 0 : schemeEnd + 3;
    const size_t pathStart = url.find_first_of(L"/\\?", hostStart);
    std::wstring server = url.substr(
        hostStart, pathStart == std::wstring::npos ? std::wstring::npos : pathStart - hostStart);
    const size_t at = server.rfind(L'@');
    if (at != std::wstring::npos) {
        server.erase(0, at + 1);
    }
    const size_t portColon =
        server.find(L':', server.rfind(L']') == std::wstring::npos ? 0 : server.rfind(L']'));
    if (portColon != std::wstring::npos) {
        server.erase(portColon);
    }
    const std::wstring object =
        pathStart == std::wstring::npos ? std::wstring() : url.substr(pathStart);
    const bool rooted = !object.empty() && (object[0] == L'/' || object[0] == L'\\');
    return L"http://" + server + (rooted ? L"" : L"/") + object;
}

}  // namespace

CWinInetHttpFecher::CWinInetHttpFecher(const CHttpOptions& options) : CHttpSession(options) {}

CWinInetHttpFecher::~CWinInetHttpFecher() {
    openFile.reset();
}

int CWinInetHttpFecher::Fail(EFetchFailure eKind, std::wstring strReason) {
    m_lastFailure = CFetchFailure{};
    m_lastFailure.eKind = eKind;
    m_strLastFailure = std::move(strReason);
    return 0;
}

// A full disk is told apart: every later tile would fail the same way.
int CWinInetHttpFecher::FailToWrite(const CReplacingFile& file, const std::wstring& path) {
    if (!file.IsOutOfSpace()) {
        return Fail(EFetchFailure::File, L"cannot write " + path);
    }
    Fail(EFetchFailure::File, L"no space left on the disk: cannot write " + path);
    m_lastFailure.bNoSpace = true;
    return 0;
}

// The library's failure goes to the worker's log, where a program without a console keeps it,
// and to the caller as the reason.
int CWinInetHttpFecher::FailWithError(EFetchFailure eKind, const CHttpException& error) {
    ThreadLog() << L"ERROR!  " << error.Message() << LogEndl;
    return Fail(eKind, error.Message());
}

int CWinInetHttpFecher::OpenUrl(const std::wstring& url) {
    openFile.reset();
    openUrl.clear();
    m_lastFailure = CFetchFailure{};
    m_strLastFailure.clear();
    try {
        openFile = OpenRequest(url);
        if (!openFile) {
            ThreadLog() << L"OpenUrl fail!! " << url << LogEndl;
            return Fail(EFetchFailure::Unsupported, L"not an http or https URL");
        }
        openUrl = url;
        const std::wstring& status = openFile->StatusCode();
        if (status == L"407") {
            // The request went with the proxy credentials of the environment's proxy address, if
            // any; it is not sent again, so this answer is final.
            ThreadLog()
                << L"CWinInetHttpFecher::OpenUrl need proxy authentication username and password "
                << LogEndl;
        }
        if (status != L"200") {
            ThreadLog() << L"Http status code is not 200, is " << status << L" Open Url fail!!! "
                        << LogEndl;
            Fail(EFetchFailure::Status,
                 L"status " + (status.empty() ? std::wstring(L"unknown") : status));
            m_lastFailure.nStatus = std::wcstol(status.c_str(), nullptr, 10);
            m_lastFailure.nRetryAfterMs = openFile->RetryAfterMs();
            return 0;
        }
        return 1;
    } catch (const CHttpException& error) {
        FailWithError(EFetchFailure::Request, error);
        ThreadLog() << L"Open url " << url << L" fail:" << error.Message() << LogEndl;
        return 0;
    }
}

int CWinInetHttpFecher::GetMimeType(CMimeType* pMimeType) {
    if (!openFile || pMimeType == nullptr) {
        return 0;
    }
    std::wstring contentType;
    const bool bQueried = openFile->QueryContentType(contentType);
    ThreadLog() << L"GetFileType contenttype: " << contentType << L" ret "
                << static_cast<int32_t>(bQueried ? 1 : 0) << LogEndl;
    if (!bQueried) {
        ThreadLog() << L"CWinInetHttpFecher::GetMimeType Fail!!!!! " << LogEndl;
    }
    pMimeType->Parse(ReportedUrl(openUrl), contentType);
    return 1;
}

// The body goes to a temporary file that replaces the target only once the whole body is in:
// a body that breaks off leaves an earlier file of that name as it was, never a cut tile.
int CWinInetHttpFecher::SaveToFile(const std::wstring& path) {
    m_lastFailure = CFetchFailure{};
    m_strLastFailure.clear();
    if (!openFile) {
        return Fail(EFetchFailure::Unsupported, L"nothing was opened");
    }
    const CPathParts parts(path);
    const std::wstring target = parts.folder + parts.fileName;
    // The folder nearly always exists (the task made it for the tiles before); it is made only
    // when the file cannot be created without it, which saves a look-up per tile.
    std::optional<CReplacingFile> written(std::in_place, target);
    if (!written->IsOpen()) {
        CreateFolderTree(parts.folder);
        written.emplace(target);
    }
    CReplacingFile& file = *written;
    if (!file.IsOpen()) {
        ThreadLog() << L"open file fail! path: " << path << LogEndl;
        return FailToWrite(file, path);
    }
    std::array<char, kSaveChunkBytes> chunk;
    bool bWritten = true;
    try {
        size_t count = 0;
        while (bWritten && (count = openFile->Read(chunk.data(), chunk.size())) > 0) {
            bWritten = file.Write(chunk.data(), count);
        }
    } catch (const CHttpException& error) {
        return FailWithError(EFetchFailure::Body, error);
    }
    if (!bWritten || !file.Commit()) {
        ThreadLog() << L"write file fail! path: " << path << LogEndl;
        return FailToWrite(file, path);
    }
    m_lastFailure = CFetchFailure{};
    return 1;
}

int CWinInetHttpFecher::ReadToBuffer(std::vector<uint8_t>& buffer) {
    buffer.clear();
    m_lastFailure = CFetchFailure{};
    m_strLastFailure.clear();
    if (!openFile) {
        return Fail(EFetchFailure::Unsupported, L"nothing was opened");
    }
    std::array<uint8_t, kBufferChunkBytes> chunk;
    try {
        while (const size_t count = openFile->Read(chunk.data(), chunk.size())) {
            buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + count);
        }
    } catch (const CHttpException& error) {
        return FailWithError(EFetchFailure::Body, error);
    }
    return 1;
}

int CWinInetHttpFecher::SetHttpProxy(int /*useProxy*/, const std::wstring& /*host*/,
                                     uint16_t /*port*/, const std::wstring& /*user*/,
                                     const std::wstring& /*password*/) {
    if (!openFile) {
        ThreadLog() << L"Set http proxy when Not a http file!!!" << LogEndl;
        return 0;
    }
    return 1;
}

int CWinInetHttpFecher::CheckConnection() {
    return OpenUrl(L"" ORVELLE_CHECK_CONNECTION_URL);
}
