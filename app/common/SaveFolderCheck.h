// Whether a save folder can take a run's tiles, asked before the first request by the window and
// the command alike, so that a folder that cannot be written is found before any tile is fetched.
#pragma once

#include <filesystem>

#include "platform/Result.h"

// Makes the folder when missing; fine when a file can be created in it and in its tiles/ (when
// that exists), else "Cannot write into the save folder <folder>: " and why.
CStatus SaveFolderProblem(const std::filesystem::path& saveFolder);
