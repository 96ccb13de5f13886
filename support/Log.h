// Per-thread log sinks. Each thread streams text into its own CLog, found by thread id in the
// process-wide CLogManager; once opened on a file, every piece is appended at once as UTF-8.
// Sinks and the registry live until the process ends. No log operation ever fails its caller.
//
//   ThreadLog() << L"Http status code is not 200, is " << status << LogEndl;
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Lock.h"

class CLogFile;

// The workers' log folder, relative to the working directory.
inline constexpr std::string_view kLogFolderName = "log";

// Wraps a pointer-sized value (a thread handle) so that it streams as 8 upper-case hex digits.
struct LogHandle {
    uintptr_t value;
};

class CLog {
public:
    CLog();
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Opens log file <folder normalised>/<name>-<YYYYMMDDhhmmss>.log, creating the folders.
    // Does nothing when folder equals the folder of the last Open that took effect (initially
    // empty), so a second Open with the same folder keeps the first file.
    void Open(const std::wstring& folder, const std::wstring& name);

    // The text form: debugger output, the echo when on, and the file when open. A file over
    // 100000000 bytes is emptied before the piece is written.
    CLog& Write(const wchar_t* text);

    CLog& operator<<(const wchar_t* text) { return Write(text); }
    CLog& operator<<(const std::wstring& text) { return Write(text.c_str()); }
    CLog& operator<<(int32_t value);
    CLog& operator<<(uint32_t value);
    CLog& operator<<(LogHandle handle);
    CLog& operator<<(CLog& (*manipulator)(CLog&)) { return manipulator(*this); }

    // Used by ThreadLog() each time the sink is handed out: the echo is on at level 1 or less.
    void UpdateEcho();

    static constexpr int64_t kSizeLimit = 100000000;

private:
    std::unique_ptr<IMutex> m_pLock;  // guards every member below
    std::unique_ptr<CLogFile> m_file;
    std::wstring m_strFolder;
    std::wstring m_strPath;
    bool m_bEcho = true;
    int32_t m_nLevel = 2;
};

// The end-of-line form: writes the single byte 0x0A.
CLog& LogEndl(CLog& log);

class CLogManager {
public:
    // The registry of the process, created on first use; never null, never destroyed.
    static CLogManager* Instance();

    // The sink of a thread id, created on first request; never null. Takes the registry lock.
    CLog* GetLog(uint32_t threadId);

    // The registry lock, re-entrant; ThreadLog() holds it around GetLog.
    IMutex* Lock() { return m_pLock.get(); }

    virtual ~CLogManager();

private:
    CLogManager();

    std::map<uint32_t, std::unique_ptr<CLog>> m_logs;  // guarded by m_pLock
    std::unique_ptr<IMutex> m_pLock;
};

// The calling thread's sink.
CLog& ThreadLog();
