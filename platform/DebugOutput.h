// The debugger-output sink. Linux has no system-wide debugger channel, so by default text
// goes nowhere; a test (or a developer) may install an observer to see it.
#pragma once

#include <functional>
#include <string>

// Passes text to the installed observer, if any. Safe from any thread.
void OutputDebugStringW(const std::wstring& text);

// Installs (or with an empty function removes) the observer. The observer is called on the
// writing thread and must not call OutputDebugStringW itself.
void SetDebugOutputObserver(std::function<void(const std::wstring&)> observer);
