// The validators (ETag, Last-Modified) that the server sent with the saved tiles of one save
// folder, kept in one file beside tiles/ so that a refresh can ask for each tile "only if
// changed". Runs that refresh read it at their start and write it back at their end; a folder
// without it is refreshed by the files' times. Shared by the workers of a run, which look up
// and record from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/geometry/TileGeometry.h"
#include "platform/Result.h"

struct CTileValidators {
    std::string strETag;          // as the server sent it, quotes included; empty: none
    std::string strLastModified;  // an HTTP date as sent; empty: none

    bool IsEmpty() const { return strETag.empty() && strLastModified.empty(); }
};

class CTileValidatorIndex {
public:
    // The index of this save folder as its file holds it now; an absent or unreadable file
    // gives an empty index, and lines that do not read are left out.
    explicit CTileValidatorIndex(const std::filesystem::path& saveFolder);

    std::optional<CTileValidators> Find(const CTileIndex& tile) const;

    // The tile's validators from now on; empty ones forget the tile.
    void Record(const CTileIndex& tile, const CTileValidators& validators);

    // Writes the tiles recorded since the start over the file as it is by now (other runs
    // sharing the folder may have written theirs meanwhile), under a lock of its own; the file
    // is replaced whole. Nothing recorded: nothing written. Fails, naming the file, when the
    // lock cannot be taken (a folder or a link in its place: writing without it would lose the
    // lines of runs sharing the folder) or the file cannot be written.
    CStatus Save();

private:
    using CEntries = std::unordered_map<uint64_t, CTileValidators>;

    static CEntries Read(const std::filesystem::path& file);

    std::filesystem::path m_saveFolder;
    mutable std::mutex m_mutex;
    // State below is protected by m_mutex.
    CEntries m_entries;
    CEntries m_recorded;  // this run's, empty validators for the tiles it forgot
};
