#include "support/Log.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/LogFile.h"
#include "platform/ThreadId.h"
#include "support/StringUtil.h"

namespace {

std::atomic<CLogManager*> g_pLogManager{nullptr};

// Serves only CLogManager::Instance. Built on first use, so a static initialiser in any other
// file may log; never destroyed, so a thread still logging while the process exits finds it.
CWin32Mutex& CreationLock() {
    static CWin32Mutex* const s_pLock = new CWin32Mutex;
    return *s_pLock;
}

// Built during static initialisation, before any thread of the system runs.
[[maybe_unused]] CWin32Mutex& g_creationLock = CreationLock();

// Standard output takes narrow bytes: a wide write would fail on a stream the program has
// already used for narrow text, and the other way round.
void EchoToStandardOutput(const std::wstring& text) {
    const std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

CLog::CLog() : m_pLock(std::make_unique<CWin32Mutex>()), m_file(std::make_unique<CLogFile>()) {}

CLog::~CLog() = default;

void CLog::Open(const std::wstring& folder, const std::wstring& name) {
    CScopeLock lock(m_pLock.get());
    if (folder == m_strFolder) {
        return;
    }
    m_strFolder = folder;

    std::wstring path = folder;
    NormalizeFolderPath(path);
    CreateFolderTree(path);
    path += name + L"-" + TimeToText(CurrentUnixTime()) + L".log";

    // A file of the same name from an earlier run keeps its lines; ours follow them. A failed
    // open leaves the sink without a file.
    m_file->OpenForAppend(path);
    m_strPath = path;
}

CLog& CLog::Write(const wchar_t* text) {
    CScopeLock lock(m_pLock.get());
    const std::wstring piece = text != nullptr ? text : L"";

    OutputDebugStringW(piece);
    if (m_bEcho) {
        EchoToStandardOutput(piece);
    }
    if (!m_file->IsOpen()) {
        return *this;
    }
    // An unreadable length skips the limit for this piece rather than losing the file. A failed
    // re-open leaves the sink without a file; a failed write loses only this piece.
    if (m_file->Length() > kSizeLimit) {
        m_file->OpenEmptied(m_strPath);
    }
    m_file->Write(ToUtf8(piece));
    return *this;
}

CLog& CLog::operator<<(int32_t value) {
    return Write(std::to_wstring(value).c_str());
}

CLog& CLog::operator<<(uint32_t value) {
    return Write(std::to_wstring(value).c_str());
}

CLog& CLog::operator<<(LogHandle handle) {
    // Eight digits at least; a 64-bit value that needs more keeps all of its digits.
    wchar_t text[32] = {};
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%08llX",
                  static_cast<unsigned long long>(handle.value));
    return Write(text);
}

void CLog::UpdateEcho() {
    CScopeLock lock(m_pLock.get());
    m_bEcho = m_nLevel <= 1;
}

CLog& LogEndl(CLog& log) {
    return log.Write(L"\n");
}

CLogManager::CLogManager() : m_pLock(std::make_unique<CWin32Mutex>()) {}

CLogManager::~CLogManager() = default;

CLogManager* CLogManager::Instance() {
    CLogManager* pManager = g_pLogManager.load(std::memory_order_acquire);
    if (pManager != nullptr) {
        return pManager;
    }
    CScopeLock lock(&CreationLock());
    pManager = g_pLogManager.load(std::memory_order_relaxed);
    if (pManager == nullptr) {
        pManager = new CLogManager;
        g_pLogManager.store(pManager, std::memory_order_release);
    }
    return pManager;
}

CLog* CLogManager::GetLog(uint32_t threadId) {
    CScopeLock lock(m_pLock.get());
    std::unique_ptr<CLog>& pLog = m_logs[threadId];
    if (!pLog) {
        pLog = std::make_unique<CLog>();
    }
    return pLog.get();
}

CLog& ThreadLog() {
    CLogManager* pManager = CLogManager::Instance();
    CLog* pLog = nullptr;
    {
        CScopeLock lock(pManager->Lock());
        pLog = pManager->GetLog(GetCurrentThreadId());
    }
    pLog->UpdateEcho();
    return *pLog;
}
