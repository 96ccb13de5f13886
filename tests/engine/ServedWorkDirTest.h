// A fresh working folder and an in-process tile server on loopback that every tile host is
// connected to, while the URLs stay exactly as built. The fixture owns the server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "platform/HttpSession.h"
#include "tools/TileServer.h"

namespace engine_test {

class CServedWorkDirTest : public CTempWorkDirTest {
protected:
    void SetUp() override {
        m_server.SetThreadCount(32);  // every worker of a mission may hold a request at once
        ASSERT_TRUE(m_server.Start());
        SetHttpConnectTo("127.0.0.1:" + std::to_string(m_server.Port()));
    }

    void TearDown() override {
        SetHttpConnectTo("");
        SetHttpIdleTimeoutMs(30000);
        m_server.Stop();
    }

    CTileServer m_server;
};

}  // namespace engine_test
