// orvelle-fetch serve: the tiles of save folders or packed files served over HTTP as XYZ layers
// (/{z}/{x}/{y}.png, .jpg, .jpeg or .webp; /NAME/... for each of several), read-only, with the
// tile's own Content-Type, validators, caching and cross-origin headers, TileJSON, a catalogue,
// a health check and a preview page. Ctrl-C, SIGTERM or SIGHUP ends it.
#pragma once

#include "app/fetch/ServeOptions.h"
#include "app/fetch/StopSignals.h"

// The exit code of the subcommand: 0 once stopped by a signal; 2 when a source cannot be opened,
// two sources share a name, or the port cannot be listened on.
int RunServeCommand(const CServeOptions& options, const CStopSignals& signals);
