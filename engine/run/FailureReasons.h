// How often each failure reason of a run came up, so that its end can name the commonest ("most
// failed with: cannot connect to …"). Reasons are counted by their exact text; past kMaxReasons
// different texts, new ones are counted only in the total. Not thread-safe: the mission counts
// under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct CCommonestFailure {
    std::string strReason;  // UTF-8; empty when nothing failed
    int64_t nCount = 0;     // tiles that failed with it
};

class CFailureReasons {
public:
    static constexpr size_t kMaxReasons = 64;

    void Add(const std::string& strReason);
    CCommonestFailure Commonest() const;

private:
    std::map<std::string, int64_t> m_counts;
};
