#include "engine/run/FailureReasons.h"

void CFailureReasons::Add(const std::string& strReason) {
    const auto found = m_counts.find(strReason);
    if (found != m_counts.end()) {
        ++found->second;
    } else if (m_counts.size() < kMaxReasons) {
        m_counts.emplace(strReason, 1);
    }
}

// Ties go to the reason first in text order, so that the answer does not depend on the order
// in which the workers happened to fail.
CCommonestFailure CFailureReasons::Commonest() const {
    CCommonestFailure commonest;
    for (const auto& [strReason, nCount] : m_counts) {
        if (nCount > commonest.nCount) {
            commonest = {strReason, nCount};
        }
    }
    return commonest;
}
