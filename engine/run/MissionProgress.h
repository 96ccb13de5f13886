// What a mission tells its creator about each tile handed back, and the receiver it tells. The
// receiver carries its own context, so a front end needs no global state to find its run.
#pragma once

#include <cstdint>

#include "engine/geometry/TileGeometry.h"
#include "engine/run/MissionCounts.h"

// One tile handed back.
struct CMissionReport {
    CTileIndex tile;        // its key "<level>_<x>_<y>" is made only by whoever shows it
    int32_t nCount = 0;     // tiles handed back so far, this one included
    CMissionCounts counts;  // what became of them, this one included
};

// Not owned by the mission: the creator keeps it alive until the mission is destroyed.
class IMissionProgress {
public:
    virtual ~IMissionProgress() = default;

    // On a worker's thread with no lock held, once per tile handed back. Two workers may call it
    // at once, so counts can arrive out of order; it must not wait for the creator's thread.
    virtual void OnTileReported(const CMissionReport& report) = 0;
};
