// One tile server for a whole suite of fetcher tests: its faults and records are cleared
// before each test. Tests whose faults hold connections (stalls, delays) start their own.
#pragma once

#include <gtest/gtest.h>

#include "NetTestSupport.h"
#include "http/HttpOptions.h"
#include "tools/TileServer.h"

class FetcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ClearProxyEnvironment();
        s_pServer = new CTileServer;
        ASSERT_TRUE(s_pServer->Start());
    }

    static void TearDownTestSuite() {
        delete s_pServer;
        s_pServer = nullptr;
    }

    void SetUp() override {
        s_pServer->ClearFaults();
        s_pServer->ClearRequests();
        // Each test runs in a process of its own, and a connection left open would hold the
        // server's stop at the end for its keep-alive time-out (1 s). Tests of reuse turn it on.
        m_options.bConnectionReuse = false;
    }

    static CTileServer& Server() { return *s_pServer; }

    // The tile's URL in the URL form without the language parameters, unless form is 0.
    static std::wstring Url(int x, int y, int z, int form = 1) {
        return TileUrl(*s_pServer, form, x, y, z);
    }

    CTempFolder m_folder;
    CHttpOptions m_options;  // of the tests' fetchers

private:
    static inline CTileServer* s_pServer = nullptr;
};
