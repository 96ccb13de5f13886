#include "platform/ThreadId.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

// A thread's id never changes, so it is asked of the kernel once per thread.
uint32_t GetCurrentThreadId() {
    thread_local const uint32_t s_dwId = static_cast<uint32_t>(::syscall(SYS_gettid));
    return s_dwId;
}

void Sleep(uint32_t dwMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMs));
}

bool IsThreadAlive(long nThreadId) {
    return ::kill(static_cast<pid_t>(nThreadId), 0) == 0 || errno == EPERM;
}
