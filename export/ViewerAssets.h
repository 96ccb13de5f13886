// The files a viewer page needs beside it, written into the save folder so that it works on its
// own, offline, from file://: the map library and its licence (copied from the system's
// installation), and whole-file writes that replace a file only once all of it is written.
#pragma once

#include <string>
#include <string_view>

// Writes bytes to path through a temporary file renamed over it; empty text on success, else
// why not, the earlier file (if any) then being as it was.
std::wstring WriteFileAtomically(const std::wstring& path, std::string_view bytes);

// Copies the map library (leaflet.js, leaflet.css, images/) and its licence (LICENSE) into
// folder, creating it; empty text on success, else why not.
std::wstring CopyMapLibrary(const std::wstring& folder);
