/*
 * Keeps one process-wide observer behind a mutex. OutputDebugStringW calls the observer while
 * holding the lock, so writes from several threads reach it one at a time, and the observer cannot
 * be replaced in the middle of a call.
 */
#include "platform/DebugOutput.h"

#include <mutex>

namespace {

// State below is protected by g_observerMutex.
std::mutex g_observerMutex;
std::function<void(const std::wstring&)> g_observer;

}  // namespace

void OutputDebugStringW(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(g_observerMutex);
    if (g_observer) {
        g_observer(text);
    }
}

void SetDebugOutputObserver(std::function<void(const std::wstring&)> observer) {
    std::lock_guard<std::mutex> guard(g_observerMutex);
    g_observer = std::move(observer);
}
