// The files a viewer page needs beside it, written into the save folder so that it works on its
// own, offline, from file://: the map library and its licence (copied from the system's
// installation), and whole-file writes that replace a file only once all of it is written.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Result.h"

// Writes bytes to path through a temporary file renamed over it; on a failure the earlier file
// (if any) is as it was.
CStatus WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Copies the map library (leaflet.js, leaflet.css, images/) and its licence (LICENSE) into
// folder, creating it.
CStatus CopyMapLibrary(const std::filesystem::path& folder);
