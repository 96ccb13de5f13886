// The stop signals of one command (Ctrl-C, SIGTERM, SIGHUP), as the process's signal handler
// counts them: the first stops handing out tiles and lets those in flight finish, the second
// aborts them. Reads the counters; the handler owns them and they must outlive this.
#pragma once

#include <atomic>
#include <string>

class CStopSignals {
public:
    // pFirst, when given, holds the number of the first signal; without it a stop counts as
    // Ctrl-C.
    CStopSignals(const std::atomic<int>& nCount, const std::atomic<int>* pFirst)
        : m_nCount(nCount), m_pFirst(pFirst) {}

    int Count() const { return m_nCount.load(); }

    // 128 plus the first signal's number: what a run it stopped ends with.
    int ExitCode() const;

    // What the first stop tells the user is happening now.
    std::string FirstStopText() const;

private:
    int FirstSignal() const { return m_pFirst ? m_pFirst->load() : 0; }

    const std::atomic<int>& m_nCount;
    const std::atomic<int>* m_pFirst;
};

// The exit code is one a stop signal gives.
bool IsStopCode(int nExitCode);
