// The files a viewer page needs beside it, written into the save folder so that it works on its
// own, offline, from file://: the map library and its licence (copied from the system's
// installation), and whole-file writes that replace a file only once all of it is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Result.h"

// Writes bytes to path through a temporary file renamed over it; on a failure the earlier file
// (if any) is as it was.
CStatus WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Copies the map library (leaflet.js, leaflet.css, images/) and its licence (LICENSE) into
// folder, creating it.
CStatus CopyMapLibrary(const std::filesystem::path& folder);

// The bytes of one file of the map library by its name in a copy ("leaflet.js",
// "images/layers.png", "LICENSE"), for a page served without a folder; nullopt for another
// name or when the library is not installed.
std::optional<std::string> MapLibraryFile(std::string_view name);
