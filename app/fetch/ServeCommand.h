// orvelle-fetch serve: the tiles of a save folder or a packed file served over HTTP as an XYZ
// layer (/{z}/{x}/{y}.png, .jpg, .jpeg or .webp), read-only, with the tile's own Content-Type,
// an ETag and caching headers, 404 for a tile it does not hold. Ctrl-C, SIGTERM or SIGHUP ends
// it.
#pragma once

#include "app/fetch/ServeOptions.h"
#include "app/fetch/StopSignals.h"

// The exit code of the subcommand: 0 once stopped by a signal; 2 when the source cannot be
// opened or the port cannot be listened on.
int RunServeCommand(const CServeOptions& options, const CStopSignals& signals);
