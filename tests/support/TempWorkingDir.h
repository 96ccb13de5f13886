// Test fixture: each test runs with a fresh temporary folder as the working directory, so the
// relative folders it creates (log/ among them) vanish with it.
#pragma once

#include <gtest/gtest.h>

#include "tests/common/TestFiles.h"

class TempWorkingDirTest : public ::testing::Test {
protected:
    test_files::CTempWorkingDir m_workDir{"orvelle-support"};
    const std::filesystem::path m_dir = m_workDir.Path();  // absolute
};
