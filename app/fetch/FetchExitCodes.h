// The exit codes of orvelle-fetch, which scripts rely on.
#pragma once

constexpr int kExitAllSaved = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitNotPacked = 3;  // the run's tiles are saved, its MBTiles file was not written
constexpr int kExitInterrupted = 130;
// A run stopped by a signal ends with 128 plus its number: 130 for Ctrl-C, 143 for SIGTERM, 129
// for SIGHUP.
constexpr int kExitSignalBase = 128;
