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

const std::map<int32_t, int64_t>* CDownloadRequest::CountedAreaLevels() const {
    if (!m_pAreaCount || !m_pAreaShape || m_pAreaCount->pShape != m_pAreaShape.get()) {
        return nullptr;
    }
    const std::map<int32_t, int64_t>& levels = m_pAreaCount->levels;
    const bool bSameLevels = !levels.empty() && levels.begin()->first == m_nMinLevel &&
                             levels.rbegin()->first == m_nMaxLevel &&
                             levels.size() == static_cast<size_t>(m_nMaxLevel - m_nMinLevel + 1);
    return bSameLevels ? &levels : nullptr;
}
