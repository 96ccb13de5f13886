#include "app/common/DownloadRequest.h"

#include "platform/Utf8.h"

// Spelled out both ways, as the standard library's own wide conversion of a path follows the C
// locale and refuses anything beyond ASCII there.
std::wstring CDownloadRequest::WideSaveFolder() const {
    return Utf8ToWide(m_saveFolder.native());
}

void CDownloadRequest::SetWideSaveFolder(const std::wstring& strFolder) {
    m_saveFolder = WideToUtf8(strFolder);
}
