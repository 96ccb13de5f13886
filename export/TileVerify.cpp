/*
 * Counts, level by level, how the tiles a request planned turned out in a save folder or a pack,
 * and hands every missing or bad tile to the caller's fault callback. CVerifyTally holds the
 * counts and runs progress and the stop check. CFolderMerge walks the folder's saved tiles beside
 * the planned ones in one shared order. A pack with a plan is queried tile by tile, and its
 * per-level totals give the tiles outside the plan. Every path ends in Ended, where a stop request
 * outweighs any other failure.
 */
#include "export/TileVerify.h"

#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "engine/geometry/TileNumbering.h"
#include "export/PackTileWalk.h"
#include "export/SavedTiles.h"
#include "export/TileStore.h"
#include "net/PlaceholderImages.h"
#include "net/TileFileCheck.h"
#include "net/UniformImage.h"

namespace {

namespace fs = std::filesystem;

// Tiles between two looks at the stop request and two progress calls.
constexpr int64_t kTilesPerLook = 4096;

// Orders tiles by level, then column, then row; the folder walk and the plan must both give tiles
// in this order for the merge to pair them.
bool Before(const CTileIndex& a, const CTileIndex& b) {
    return std::tie(a.m_nLevel, a.m_nX, a.m_nY) < std::tie(b.m_nLevel, b.m_nX, b.m_nY);
}

bool Same(const CTileIndex& a, const CTileIndex& b) {
    return a.m_nLevel == b.m_nLevel && a.m_nX == b.m_nX && a.m_nY == b.m_nY;
}

// The counting shared by folders and packs: each tile's fate, and the looks at the caller.
class CVerifyTally {
public:
    explicit CVerifyTally(const CVerifyCalls& calls) : m_calls(calls) {}

    CVerifyResult& Result() { return m_result; }

    // A planned tile is counted when it is taken, not when it is checked, and it does not Step:
    // only checked tiles advance nChecked.
    void Planned(const CTileIndex& tile) { ++m_result.levels[tile.m_nLevel].nPlanned; }

    void Missing(const CTileIndex& tile) {
        ++m_result.levels[tile.m_nLevel].nMissing;
        Fault(tile, EVerifyFault::Missing, "missing");
        Step();
    }

    // Not reported as a fault, since a tile outside the plan needs no fetching.
    void Outside(const CTileIndex& tile) {
        ++m_result.levels[tile.m_nLevel].nOutside;
        Step();
    }

    // A tile found at a planned place (any found tile, without a plan), judged by its verdict;
    // wholeBytes, when known, tells a placeholder.
    void Found(const CTileIndex& tile, const CTileBodyCheck::CVerdict& verdict,
               std::optional<std::string_view> wholeBytes) {
        // The branches exclude each other, so an unsound tile is never also tested as a
        // placeholder or as blank, and a placeholder is never counted blank. Without wholeBytes
        // only soundness is judged.
        CVerifyLevel& level = m_result.levels[tile.m_nLevel];
        ++level.nPresent;
        if (!verdict.bImage) {
            ++level.nUnsound;
            Fault(tile, EVerifyFault::Unsound, verdict.strReason);
        } else if (wholeBytes && m_calls.pPlaceholders != nullptr &&
                   m_calls.pPlaceholders->IsPlaceholder(*wholeBytes)) {
            ++level.nPlaceholders;
            Fault(tile, EVerifyFault::Placeholder, "placeholder");
        } else if (wholeBytes && m_calls.bCountBlank &&
                   IsOneColourImage(*wholeBytes).value_or(false)) {
            ++level.nBlank;
            Fault(tile, EVerifyFault::Blank, "blank");
        }
        Step();
    }

    // False once a stop was asked for.
    bool Going() const { return !m_bStopped; }

private:
    void Fault(const CTileIndex& tile, EVerifyFault eFault, const std::string& strReason) {
        if (m_calls.fault) {
            m_calls.fault(tile, eFault, strReason);
        }
    }

    // Progress and the stop request are looked at only when nChecked reaches a multiple of
    // kTilesPerLook, such as 4096 or 8192. So a stop takes effect up to 4095 tiles late, and a run
    // of fewer than 4096 tiles is never stopped.
    void Step() {
        if (++m_result.nChecked % kTilesPerLook != 0) {
            return;
        }
        if (m_calls.progress) {
            m_calls.progress(m_result.nChecked);
        }
        if (m_calls.isStopRequested && m_calls.isStopRequested()) {
            m_bStopped = true;
        }
    }

    // Held by reference, so the calls must outlive the tally.
    const CVerifyCalls& m_calls;
    CVerifyResult m_result;
    bool m_bStopped = false;
};

// The planned tiles beside the folder's, both in the run's order: a planned tile before the
// next saved one is missing, a saved tile before the next planned one is outside the plan.
class CFolderMerge {
public:
    CFolderMerge(ITileSource* pPlanned, CVerifyTally& tally, const CVerifyCalls& calls)
        : m_pPlanned(pPlanned),
          m_tally(tally),
          m_pImages(calls.pPlaceholders),
          m_bWhole(calls.bCountBlank),
          m_bPresenceOnly(calls.bPresenceOnly) {
        // Primes m_next with the first planned tile so that OnSaved can compare from the first
        // saved tile on; with no plan, m_bHasNext stays false.
        Advance();
    }

    // For example, with planned (3,0,0), (3,0,1), (3,1,0) and saved (3,0,1): (3,0,0) is reported
    // missing, (3,0,1) is checked, and m_next moves to (3,1,0). A false return asks the walk to
    // stop.
    bool OnSaved(const CSavedTile& saved) {
        while (m_bHasNext && Before(m_next, saved.tile) && m_tally.Going()) {
            m_tally.Missing(m_next);
            Advance();
        }
        // With no plan every saved tile is checked as found; otherwise a saved tile that does not
        // match the next planned one is outside the plan.
        if (m_pPlanned == nullptr || (m_bHasNext && Same(m_next, saved.tile))) {
            Check(saved);
            Advance();
        } else {
            m_tally.Outside(saved.tile);
        }
        return m_tally.Going();
    }

    // The planned tiles after the last saved one.
    void Finish() {
        while (m_bHasNext && m_tally.Going()) {
            m_tally.Missing(m_next);
            Advance();
        }
    }

private:
    void Advance() {
        m_bHasNext = m_pPlanned != nullptr && m_pPlanned->Next(m_next);
        if (m_bHasNext) {
            m_tally.Planned(m_next);
        }
    }

    void Check(const CSavedTile& saved) {
        // A file that is present counts as a sound image with no bytes, so it is never judged a
        // placeholder or blank.
        if (m_bPresenceOnly) {
            m_tally.Found(saved.tile, CTileBodyCheck::CVerdict{true, false, {}}, std::nullopt);
            return;
        }
        bool bReadable = false;
        CTileBodyCheck::CVerdict verdict = m_check.Check(saved.path, bReadable);
        if (!bReadable) {
            verdict = CTileBodyCheck::CVerdict{false, false, "cannot be read"};
        }
        std::optional<std::string_view> whole;
        std::string bytes;
        // Whole bytes are fetched only for a sound image, and only when blank counting is on or
        // the size could be a placeholder's. The check's own buffer is reused when it already
        // holds the whole file; otherwise the file is read again. bytes must live until Found
        // returns, because whole views it.
        if (verdict.bImage &&
            (m_bWhole || (m_pImages != nullptr && m_pImages->MayBeOfSize(m_check.Size())))) {
            if (m_check.WholeBytes().size() == m_check.Size()) {
                whole = m_check.WholeBytes();
            } else if (std::optional<std::string> read = ReadAll(saved.path)) {
                bytes = std::move(*read);
                whole = bytes;
            }
        }
        m_tally.Found(saved.tile, verdict, whole);
    }

    // Reads in 64 KiB pieces until fread returns 0; it gives nullopt only when the file cannot be
    // opened.
    static std::optional<std::string> ReadAll(const fs::path& path) {
        std::string bytes;
        std::FILE* pFile = std::fopen(path.c_str(), "rb");
        if (pFile == nullptr) {
            return std::nullopt;
        }
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0) {
            bytes.append(buffer, n);
        }
        std::fclose(pFile);
        return bytes;
    }

    ITileSource* const m_pPlanned;
    CVerifyTally& m_tally;
    const CPlaceholderImages* const m_pImages;
    const bool m_bWhole;  // every sound tile's bytes are wanted whole
    const bool m_bPresenceOnly;
    CTileFileCheck m_check;
    CTileIndex m_next;
    bool m_bHasNext = false;
};

// A stop outweighs status, so an interrupted run fails as Interrupted even when status failed too.
// Otherwise the counts are moved out, and the tally's result must not be used afterwards.
CResult<CVerifyResult> Ended(CVerifyTally& tally, const CStatus& status) {
    if (!tally.Going()) {
        return CResult<CVerifyResult>::Failure("Interrupted while the tiles were checked.",
                                               EFailure::Interrupted);
    }
    if (!status) {
        return CResult<CVerifyResult>::Failure(status.Reason(), status.Kind());
    }
    return std::move(tally.Result());
}

void FoundBytes(CVerifyTally& tally, const CTileIndex& tile, std::string_view bytes) {
    tally.Found(tile, CheckTileBytes(bytes), bytes);
}

// Each planned tile looked up in the pack; the pack's other tiles counted by level.
CResult<CVerifyResult> VerifyPackAgainstPlan(const fs::path& pack, ITileSource& planned,
                                             CVerifyTally& tally) {
    // A pack that cannot be read holds none of the planned tiles.
    CResult<std::unique_ptr<ITileStore>> store = OpenTileStore(pack);
    // A pack that cannot be opened is recorded as a problem, not a failure. The loop still runs,
    // and every planned tile counts as missing.
    if (!store) {
        tally.Result().problems.push_back(store.Reason());
    }
    const CResult<std::map<int32_t, int64_t>> held =
        store ? PackLevelCounts(pack)
              : CResult<std::map<int32_t, int64_t>>(std::map<int32_t, int64_t>{});
    CTileIndex tile;
    while (tally.Going() && planned.Next(tile)) {
        tally.Planned(tile);
        std::string bytes;
        const ETileRead eRead =
            store ? store.Value()->Tile(ZoomOfLevel(tile.m_nLevel), tile.m_nX, tile.m_nY, bytes)
                  : ETileRead::Missing;
        // A tile the pack lists but cannot give is there, and broken: no image.
        if (eRead == ETileRead::Missing) {
            tally.Missing(tile);
        } else {
            FoundBytes(tally, tile, bytes);
        }
    }
    if (held) {
        for (const auto& [nLevel, nTiles] : *held) {
            CVerifyLevel& level = tally.Result().levels[nLevel];
            // Outside is what the pack holds beyond the planned tiles found. A level holding 120
            // tiles with 100 planned ones present has 20 outside. A level the plan never reached
            // gets an entry with nPresent 0, so all its tiles are outside.
            level.nOutside = nTiles - level.nPresent;
        }
    } else {
        tally.Result().problems.push_back(held.Reason());
    }
    // Pack troubles sit in problems, so only a stop makes this call fail.
    return Ended(tally, COk{});
}

}  // namespace

// Blank and outside tiles do not make a result unsound; only problems and missing, unsound or
// placeholder tiles do.
bool CVerifyResult::AllSound() const {
    if (!problems.empty()) {
        return false;
    }
    for (const auto& [nLevel, level] : levels) {
        if (level.nMissing > 0 || level.nUnsound > 0 || level.nPlaceholders > 0) {
            return false;
        }
    }
    return true;
}

CResult<CVerifyResult> VerifyFolder(const fs::path& saveFolder, ITileSource* pPlanned,
                                    const CVerifyCalls& calls) {
    CVerifyTally tally(calls);
    CFolderMerge merge(pPlanned, tally, calls);
    const CStatus walked = WalkSavedTiles(
        saveFolder, [&merge](const CSavedTile& saved) { return merge.OnSaved(saved); });
    // Trailing planned tiles are counted missing only after a complete walk; a failed walk leaves
    // them uncounted.
    if (walked) {
        merge.Finish();
    }
    // The walk's Interrupted status comes from OnSaved returning false, which the tally's stop
    // flag already records. So it is dropped here and Ended reports the stop; any other walk
    // failure fails the call.
    return Ended(tally, walked.Kind() == EFailure::Interrupted ? CStatus(COk{}) : walked);
}

CResult<CVerifyResult> VerifyPack(const fs::path& pack, ITileSource* pPlanned,
                                  const CVerifyCalls& calls) {
    CVerifyTally tally(calls);
    // Structure problems are gathered first and kept whichever path follows.
    tally.Result().problems = PackStructureProblems(pack);
    if (pPlanned != nullptr) {
        return VerifyPackAgainstPlan(pack, *pPlanned, tally);
    }
    const CStatus walked =
        WalkPackTiles(pack, [&tally](const CTileIndex& tile, std::string_view bytes) {
            FoundBytes(tally, tile, bytes);
            return tally.Going();
        });
    // A failed walk becomes a problem rather than a failure; an interruption is left to the
    // tally's stop flag.
    if (!walked && walked.Kind() != EFailure::Interrupted) {
        tally.Result().problems.push_back(walked.Reason());
    }
    return Ended(tally, COk{});
}
