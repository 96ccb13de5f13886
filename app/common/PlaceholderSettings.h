// The placeholders of a download: the images a server answers in place of a tile it lacks, and
// the header that marks such an answer, as the window reads them from the settings file and the
// command takes them from its line (--placeholder, --placeholder-header) and that file.
//
//   [Placeholders]
//   Files=/srv/tiles/no-data.png|/srv/tiles/empty-sea.png
//   Header=X-Tile-Status: empty
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/PlaceholderImages.h"
#include "platform/Profile.h"
#include "platform/Result.h"

inline constexpr const wchar_t* g_szPlaceholderSection = L"Placeholders";

// The section's files and header; empty when it has none. Fails naming the key and the file or
// header that cannot be used.
CStatus ReadPlaceholderSettings(const CProfileFile& file, CPlaceholderImages& placeholders);

// The files and header lines of a command line, added to placeholders; fails naming the option.
CStatus AddPlaceholders(const std::vector<std::filesystem::path>& files,
                        const std::vector<std::string>& headers, CPlaceholderImages& placeholders);
