#include "platform/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

void Sleep(uint32_t dwMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMs));
}
