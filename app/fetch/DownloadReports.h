// The command's receiver of the mission's reports: wakes the main thread once the last one is
// in, and times the estimate of the time left. Workers report; the main thread waits and reads.
// Must outlive the mission that reports to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "app/common/RemainingTimeEstimator.h"
#include "engine/run/MissionProgress.h"

class CDownloadReports final : public IMissionProgress {
public:
    explicit CDownloadReports(int64_t nTotal);

    void OnTileReported(const CMissionReport& report) override;

    // True once every tile has been reported; otherwise waits up to ms.
    bool WaitForAll(uint64_t ms);

    std::optional<uint64_t> RemainingSeconds() const;

private:
    const int64_t m_nTotal;
    // State below is protected by m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_allReported;
    bool m_bAllReported;
    CRemainingTimeEstimator m_estimator;
};
