// The progress reports on their way from the worker threads to the dialog. Workers add reports
// from any thread; the UI thread takes them in batches. Only the report that finds the inbox
// idle asks for a wake-up, so a flood of reports costs the UI thread one wake-up and then one
// batch per drain, not one event per report, and every report is still counted.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Lock.h"

// One report: the generation of the run it belongs to, the mission's finished count, and the
// tick (ms) at which it was queued. The estimate measures by this stamp, not by the moment the
// UI thread counts the report, which for a whole batch is one and the same.
struct CQueuedReport {
    uint32_t nGeneration = 0;
    int32_t nCount = 0;
    uint64_t nTickMs = 0;
};

class CReportInbox {
public:
    // Any thread; never waits for the reader, only for another Add or TakeAll to finish.
    // True when the caller must wake the reader: the inbox was idle.
    bool Add(uint32_t nGeneration, int32_t nCount, uint64_t nTickMs);

    // The reader's thread. Moves every report, oldest first, into *pBatch (emptied first).
    // When there is none the inbox turns idle, so that the next Add asks for a wake-up; false
    // then.
    bool TakeAll(std::vector<CQueuedReport>* pBatch);

private:
    CWin32Mutex m_lock;
    std::vector<CQueuedReport> m_reports;  // guarded by m_lock
    bool m_bAwake = false;                 // guarded by m_lock: a wake-up or a drain is due
};
