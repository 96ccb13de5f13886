// orvelle-fetch pack: the tiles of save folders packed into one MBTiles file, and the same
// packing after a download that asked for it with --mbtiles.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/fetch/PackOptions.h"
#include "app/fetch/StopSignals.h"

// Packs the folders into the file, in the format its extension names (PackFormatOfPath), with a
// count on a smart terminal; says on standard error what
// it did or why not, and whether it did. A stop signal ends the pack between two tiles and leaves
// the target as it was.
bool PackFolders(const std::vector<std::filesystem::path>& folders,
                 const std::filesystem::path& file, bool bAppend, const CStopSignals& signals);

// The exit code of the subcommand.
int RunPackCommand(const CPackOptions& options, const CStopSignals& signals);
