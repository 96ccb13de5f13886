/*
 * Reads a text list of tiles in two passes over one ifstream. Check, run by the constructor,
 * parses every line with ParseTileLine to count tiles and stops at the first bad line. On success
 * the constructor rewinds the stream so Next can parse it again, one tile per call. Once an error
 * is recorded, Next returns false.
 */
#include "engine/TileListFile.h"

#include <charconv>

#include "engine/TileLocation.h"
#include "platform/FileSystem.h"

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// Takes separators, then a decimal number, off the front of rest.
bool TakeNumber(std::string_view& rest, int64_t& value) {
    while (!rest.empty() && IsSeparator(rest.front())) {
        rest.remove_prefix(1);
    }
    // from_chars accepts a leading '-' but not '+', so "-2" parses and "+2" is a bad line.
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc()) {
        return false;
    }
    rest.remove_prefix(static_cast<size_t>(ptr - rest.data()));
    // The number must end at a separator, a '\r' or the end of the line, so "3x" is rejected
    // rather than read as 3.
    return rest.empty() || IsSeparator(rest.front()) || rest.front() == '\r';
}

bool StartsWithLevelWord(std::string_view line) {
    static constexpr std::string_view kWord = "level";
    if (line.size() < kWord.size()) {
        return false;
    }
    for (size_t i = 0; i < kWord.size(); ++i) {
        // OR-ing with 0x20 folds the ASCII capitals, so "Level" and "LEVEL" also count as the
        // header.
        if ((line[i] | 0x20) != kWord[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

ETileLine ParseTileLine(std::string_view line, CTileIndex& tile) {
    std::string_view rest = line;
    // Binary mode keeps the '\r' of CRLF files, so a line holding only "\r" is treated as blank
    // here.
    while (!rest.empty() && (IsSeparator(rest.front()) || rest.front() == '\r')) {
        rest.remove_prefix(1);
    }
    if (rest.empty() || rest.front() == '#' || StartsWithLevelWord(rest)) {
        return ETileLine::Skipped;
    }
    int64_t nLevel = 0;
    int64_t x = 0;
    int64_t y = 0;
    if (!TakeNumber(rest, nLevel) || !TakeNumber(rest, x) || !TakeNumber(rest, y)) {
        return ETileLine::Bad;
    }
    // The level is range-checked before the casts and the shift in TilesPerSide, so neither
    // overflows. Example: "5,10,20" has a grid of 2^12 = 4096 per side, so x 10 and y 20 pass.
    if (nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
        return ETileLine::Bad;
    }
    const int64_t nSide = TilesPerSide(static_cast<int32_t>(nLevel));
    if (x < 0 || y < 0 || x >= nSide || y >= nSide) {
        return ETileLine::Bad;
    }
    tile =
        CTileIndex{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(nLevel)};
    return ETileLine::Tile;
}

CTileListFile::CTileListFile(const std::wstring& strPath) : m_strPath(strPath) {
    Check();
    if (m_strError.empty()) {
        // The read loop in Check ends with eof and fail set, and seekg does nothing while failbit
        // is set, so the state is cleared first.
        m_file.clear();
        m_file.seekg(0);
    }
}

void CTileListFile::Check() {
    m_file.open(ToNativePath(m_strPath), std::ios::binary);
    if (!m_file) {
        m_strError = m_strPath + L": cannot be read";
        return;
    }
    std::string line;
    int64_t nLine = 0;
    CTileIndex tile;
    while (std::getline(m_file, line)) {
        ++nLine;
        const ETileLine kind = ParseTileLine(line, tile);
        if (kind == ETileLine::Bad) {
            m_strError = m_strPath + L":" + std::to_wstring(nLine) +
                         L": expected a level (-2 to 17), then x and y of a tile of that level";
            return;
        }
        if (kind == ETileLine::Tile) {
            ++m_nTiles;
        }
    }
    // The getline loop also ends at normal end of file, so only bad() marks a real read failure.
    if (m_file.bad()) {
        m_strError = m_strPath + L": cannot be read";
    }
}

bool CTileListFile::Next(CTileIndex& tile) {
    if (!m_strError.empty()) {
        return false;
    }
    std::string line;
    while (std::getline(m_file, line)) {
        if (ParseTileLine(line, tile) == ETileLine::Tile) {
            return true;
        }
    }
    return false;
}
