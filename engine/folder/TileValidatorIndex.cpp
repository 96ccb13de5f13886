/*
 * Keeps each tile's ETag and Last-Modified in a hash map keyed by a packed 64-bit tile key, loaded
 * from the save folder's index file when the object is made. Record changes both the live map and
 * this run's own record of changes. Save, under an exclusive folder lock, reads the file again and
 * lays this run's records over it, with empty records deleting tiles. It then writes every line
 * sorted into a replacing file, and only on success takes the merged map as its own. Find and
 * Record take m_mutex, and Save holds it throughout.
 */
#include "engine/folder/TileValidatorIndex.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <vector>

#include "engine/folder/SaveFolderLayout.h"
#include "platform/FolderLock.h"
#include "platform/ReplacingFile.h"

namespace {

// Starts with '#', so the number check in Read skips it when reading back.
constexpr std::string_view kHeading = "# level\tx\ty\tETag\tLast-Modified\n";

// Levels run from -2 to 17 and columns and rows stay below 2^24 at every level.
uint64_t KeyOf(const CTileIndex& tile) {
    // Level in the bits from 48 up, column in bits 24 to 47, row in the low 24. For example, level
    // 3, x 5, y 7 gives (11 << 48) | (5 << 24) | 7.
    return (static_cast<uint64_t>(tile.m_nLevel + 8) << 48) |
           (static_cast<uint64_t>(tile.m_nX) << 24) | static_cast<uint64_t>(tile.m_nY);
}

CTileIndex TileOfKey(uint64_t key) {
    // The exact inverse of KeyOf: 24 bits each for row and column, and the top bits less 8 for the
    // level.
    return CTileIndex{static_cast<int32_t>((key >> 24) & 0xFFFFFF),
                      static_cast<int32_t>(key & 0xFFFFFF), static_cast<int32_t>(key >> 48) - 8};
}

bool IsStorable(const std::string& value) {
    for (char c : value) {
        // Any control byte or DEL rejects the value. Each validator is checked alone, so a valid
        // ETag is kept beside a rejected date.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;  // a tab or line break would split the line
        }
    }
    return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    // "a\tb" gives {"a", "b"}, a trailing tab gives an empty last field, and a line without tabs
    // gives one field. Empty validators therefore still give five fields.
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

bool ReadNumber(std::string_view text, int32_t& nValue) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    // The whole text must be the number, so "" and "7x" fail.
    return ec == std::errc() && end == text.data() + text.size();
}

std::filesystem::path IndexFile(const std::filesystem::path& saveFolder) {
    return saveFolder / kValidatorIndexName;
}

}  // namespace

CTileValidatorIndex::CTileValidatorIndex(const std::filesystem::path& saveFolder)
    : m_saveFolder(saveFolder), m_entries(Read(IndexFile(saveFolder))) {}

CTileValidatorIndex::CEntries CTileValidatorIndex::Read(const std::filesystem::path& file) {
    CEntries entries;
    // A missing or unreadable file gives a stream that yields no lines, so the map is empty.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string_view> fields = Fields(line);
        CTileIndex tile;
        if (fields.size() != 5 || !ReadNumber(fields[0], tile.m_nLevel) ||
            !ReadNumber(fields[1], tile.m_nX) || !ReadNumber(fields[2], tile.m_nY) ||
            tile.m_nLevel < kFinestLevel || tile.m_nLevel > kCoarsestLevel || tile.m_nX < 0 ||
            tile.m_nY < 0 || tile.m_nX >= (1 << 24) || tile.m_nY >= (1 << 24)) {
            continue;  // the heading, or a line some other program mangled
        }
        CTileValidators validators{std::string(fields[3]), std::string(fields[4])};
        // A line whose two validators are both empty is not kept.
        if (!validators.IsEmpty()) {
            entries[KeyOf(tile)] = std::move(validators);
        }
    }
    return entries;
}

std::optional<CTileValidators> CTileValidatorIndex::Find(const CTileIndex& tile) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(KeyOf(tile));
    if (it == m_entries.end()) {
        return std::nullopt;
    }
    // Returned by value, so the caller's copy stays valid after the lock is released.
    return it->second;
}

void CTileValidatorIndex::Record(const CTileIndex& tile, const CTileValidators& validators) {
    CTileValidators kept;
    // Filtered before the lock is taken, to keep the locked part short.
    if (IsStorable(validators.strETag)) {
        kept.strETag = validators.strETag;
    }
    if (IsStorable(validators.strLastModified)) {
        kept.strLastModified = validators.strLastModified;
    }
    const uint64_t key = KeyOf(tile);
    std::lock_guard lock(m_mutex);
    if (kept.IsEmpty()) {
        m_entries.erase(key);
    } else {
        m_entries[key] = kept;
    }
    // Kept even when empty, so that Save erases the tile from the file too and not only from this
    // run's map.
    m_recorded[key] = std::move(kept);
}

CStatus CTileValidatorIndex::Save() {
    std::lock_guard lock(m_mutex);
    // With nothing recorded, no lock is taken and the file is left untouched.
    if (m_recorded.empty()) {
        return COk{};
    }
    const std::filesystem::path lockFile = m_saveFolder / kValidatorLockName;
    const CFolderLock folderLock(lockFile, CFolderLock::EMode::Exclusive, true);
    if (!folderLock.Held()) {
        const std::string problem = folderLock.OpenProblem();
        return CStatus::Failure("Cannot take the lock " + lockFile.native() +
                                (problem.empty() ? std::string() : ": " + problem) +
                                "; the validators of this run were not saved in " +
                                IndexFile(m_saveFolder).native() + "; move the lock away");
    }
    // Read again under the lock, so lines that other runs wrote since this index was made are
    // kept. This run's records win for the tiles they name.
    CEntries entries = Read(IndexFile(m_saveFolder));
    for (const auto& [key, validators] : m_recorded) {
        if (validators.IsEmpty()) {
            entries.erase(key);
        } else {
            entries[key] = validators;
        }
    }
    CReplacingFile file(IndexFile(m_saveFolder));
    // After the first failed write no more are tried. The short-circuit in the check below then
    // skips Commit, so the old file is not replaced.
    bool bWritten = file.IsOpen() && file.Write(kHeading.data(), kHeading.size());
    // In key order (levels, then columns, then rows), so that equal indexes are equal files.
    std::vector<uint64_t> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) {
        keys.push_back(entry.first);
    }
    std::sort(keys.begin(), keys.end());
    for (uint64_t key : keys) {
        const CTileValidators& validators = entries[key];
        const CTileIndex tile = TileOfKey(key);
        const std::string line = std::to_string(tile.m_nLevel) + '\t' + std::to_string(tile.m_nX) +
                                 '\t' + std::to_string(tile.m_nY) + '\t' + validators.strETag +
                                 '\t' + validators.strLastModified + '\n';
        bWritten = bWritten && file.Write(line.data(), line.size());
    }
    // On failure m_recorded is kept, so a later Save can try again with the same changes.
    if (!bWritten || !file.Commit()) {
        return CStatus::Failure("Cannot write " + IndexFile(m_saveFolder).native() +
                                ": the validators of this run were not saved");
    }
    // From here on, Find also sees the validators that other runs had written.
    m_entries = std::move(entries);
    m_recorded.clear();
    return COk{};
}
