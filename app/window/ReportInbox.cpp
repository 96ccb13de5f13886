#include "app/window/ReportInbox.h"

bool CReportInbox::Add(uint32_t nGeneration, int32_t nCount, uint64_t nTickMs) {
    CScopeLock lock(&m_lock);
    m_reports.push_back({nGeneration, nCount, nTickMs});
    if (m_bAwake) {
        return false;
    }
    m_bAwake = true;
    return true;
}

bool CReportInbox::TakeAll(std::vector<CQueuedReport>* pBatch) {
    pBatch->clear();
    CScopeLock lock(&m_lock);
    // The batch's storage comes back as the next inbox, so a steady flood reuses two buffers.
    m_reports.swap(*pBatch);
    if (pBatch->empty()) {
        m_bAwake = false;
        return false;
    }
    return true;
}
