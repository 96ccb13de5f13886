// A fresh working folder and an in-process tile server on loopback that the missions of
// ServedOptions() connect every tile host to, while the URLs stay exactly as built. The fixture
// owns the server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "engine/run/MissionOptions.h"
#include "tools/TileServer.h"

namespace engine_test {

class CServedWorkDirTest : public CTempWorkDirTest {
protected:
    void SetUp() override {
        m_server.SetThreadCount(32);  // every worker of a mission may hold a request at once
        ASSERT_TRUE(m_server.Start());
    }

    void TearDown() override { m_server.Stop(); }

    // Mission options whose requests all go to m_server.
    CMissionOptions ServedOptions() const {
        CMissionOptions options;
        options.http.strConnectTo = "127.0.0.1:" + std::to_string(m_server.Port());
        return options;
    }

    CTileServer m_server;
};

}  // namespace engine_test
