// The check that a download runs on its request before a mission starts: it names the first
// wrong input with the one message the status line shows, or gives the request the mission is
// made from. Plain values in and out; no window, no thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/common/DownloadRequest.h"
#include "app/common/TileChoices.h"
#include "platform/Result.h"

// The largest number of tiles one download may have: the dialog's total and progress are 32-bit.
constexpr int64_t kMaxDownloadTiles = 2147483647;
constexpr const char* kTooManyTiles = "Too many tiles!";
constexpr const char* kCountStopped = "Interrupted while the area's tiles were counted.";

uint32_t ClampWorkers(uint32_t nTaskNo);

// The tiles of an accepted request: its area's when it has one, else its rectangle's.
int64_t RequestTileCount(const CDownloadRequest& accepted);

// The same, nullopt when isStopRequested said so while an area's tiles were counted.
std::optional<int64_t> RequestTileCount(const CDownloadRequest& accepted,
                                        const std::function<bool()>& isStopRequested);

// The accepted request, its task count clamped, or the message of the first failing check. A
// request with an area file gets the file's shape and its box; the file's refusal comes first.
// Refused as Interrupted when isStopRequested (when given) said so while the area's file was read
// or its tiles counted.
CResult<CDownloadRequest> CheckDownloadRequest(const CDownloadRequest& request,
                                               const std::function<bool()>& isStopRequested = {});
