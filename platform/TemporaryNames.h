// The names of the temporary files that CReplacingFile writes beside their targets, and the
// removal of those that a process ended by force (SIGKILL, a power cut) left behind. A name
// carries the writer's host and thread id, so that a live writer's file, of this process or of
// another one sharing the folder, is never taken for a leftover.
#pragma once

#include <cstdint>
#include <string>

// ".<host>-<thread id>-<n>.tmp": unique among the writers of this host, short whatever the
// target's name, and never read as a tile (tile names are numbers).
std::string TemporaryFileName();

// Whether a file of the folder is a temporary file whose writer is gone: one of this host whose
// thread no longer runs, or any one older than kLeftoverAgeSeconds.
bool IsLeftoverTemporary(int dirFd, const std::string& name);

// Removes the leftovers of the folder.
void RemoveLeftoverTemporaries(int dirFd);

// Removes the leftovers of the folder, once per folder in a row for the calling thread, so that
// a worker writing many tiles of one column looks at the column's folder once.
void RemoveLeftoverTemporariesOnceInARow(int dirFd, const std::string& strFolder);

constexpr int64_t kLeftoverAgeSeconds = 3600;
