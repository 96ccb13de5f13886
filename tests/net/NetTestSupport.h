// Test support for the HTTP layer: a temporary folder, the log lines the calling code wrote
// (seen through the debug-output observer), tile URLs on the in-process tile server, and a
// process environment without proxy variables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/TileFetcher.h"
#include "tests/common/TestFiles.h"
#include "tests/common/TestNetwork.h"
#include "tools/TileServer.h"

using test_net::ClearProxyEnvironment;

// A fresh temporary folder that also names its files in wide text, as the fetcher takes them.
class CTempFolder : public test_files::CTempFolder {
public:
    CTempFolder() : test_files::CTempFolder("orvelle-net") {}
    std::wstring Wide(const std::string& relative) const;
};

// Collects every piece passed to the debugger output while it lives and splits it into lines.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    std::vector<std::wstring> Lines() const;  // complete lines, without their line feed

private:
    mutable std::mutex m_mutex;
    std::wstring m_strText;  // guarded by m_mutex
};

// A tile fetcher made the way a run makes its fetchers.
std::unique_ptr<ITileFetcher> MakeTileFetcher(const CHttpOptions& options,
                                              std::shared_ptr<const CHttpAbort> pAbort = nullptr);

using test_files::EntriesOf;
using test_files::ReadFile;
using test_files::WriteFile;

// http://127.0.0.1:<port><tile path of the form>.
std::wstring TileUrl(const CTileServer& server, int form, int x, int y, int z);

// A port on loopback where nothing listens.
int ClosedPort();
