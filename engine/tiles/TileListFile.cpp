/*
 * Parses and reads tile lists in two passes over one stream. The constructor's Check opens the
 * file and reads it through the bounded line reader, parsing each line. It counts tiles and passes
 * them to onTile, and it stops at the first unreadable, overlong or bad line with a status naming
 * the path and line. Only when the check succeeds is the stream rewound. Next then rereads it,
 * giving lines that parse as tiles, and gives nothing once the status is a failure.
 */
#include "engine/tiles/TileListFile.h"

#include <charconv>
#include <filesystem>
#include <ios>

#include "engine/geometry/TileNumbering.h"
#include "platform/FileSystem.h"
#include "platform/Utf8.h"

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

// Takes separators, then a decimal number, off the front of rest.
bool TakeNumber(std::string_view& rest, int64_t& value) {
    while (!rest.empty() && IsSeparator(rest.front())) {
        rest.remove_prefix(1);
    }
    // from_chars takes a leading minus but no plus sign or space, so "-2" reads as -2 and "+2"
    // fails.
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc()) {
        return false;
    }
    rest.remove_prefix(static_cast<size_t>(ptr - rest.data()));
    // The number must end at a separator, a carriage return or the line's end, so "12x" fails.
    return rest.empty() || IsSeparator(rest.front()) || rest.front() == '\r';
}

enum class ELineRead { Line, End, TooLong };

// The next byte; a file that cannot be read (a folder, an I/O error) throws from its buffer, and
// ends here with the stream's bad bit set.
int NextByte(std::istream& in) {
    try {
        return in.rdbuf()->sbumpc();
    } catch (const std::ios_base::failure&) {
        in.setstate(std::ios::badbit);
        return std::char_traits<char>::eof();
    }
}

// One line without its line feed, never longer than the limit, whatever the file holds.
ELineRead ReadLine(std::istream& in, std::string& line) {
    line.clear();
    bool bAny = false;
    for (;;) {
        const int c = NextByte(in);
        if (c == std::char_traits<char>::eof()) {
            // A last line without a line feed still counts: "0 1 2" at the end of a file gives
            // Line, and the following call gives End.
            return bAny ? ELineRead::Line : ELineRead::End;
        }
        bAny = true;
        if (c == '\n') {
            return ELineRead::Line;
        }
        // The check comes before the push, so a line of exactly kMaxLineBytes bytes is accepted;
        // one more byte gives TooLong, and the rest of that line is left unread.
        if (line.size() >= CTileListFile::kMaxLineBytes) {
            return ELineRead::TooLong;
        }
        line.push_back(static_cast<char>(c));
    }
}

bool StartsWithLevelWord(std::string_view line) {
    static constexpr std::string_view kWord = "level";
    if (line.size() < kWord.size()) {
        return false;
    }
    for (size_t i = 0; i < kWord.size(); ++i) {
        // OR with 0x20 folds ASCII capitals to lower case, so "Level" and "LEVEL" both match.
        if ((line[i] | 0x20) != kWord[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

ETileLine ParseTileLine(std::string_view line, CTileIndex& tile) {
    std::string_view rest = line;
    // The byte-order mark some editors write at the start of a UTF-8 file.
    if (rest.starts_with("\xEF\xBB\xBF")) {
        rest.remove_prefix(3);
    }
    // A CRLF blank line or a line of only separators becomes empty here and is skipped.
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
    if (nLevel < kFinestLevel || nLevel > kCoarsestLevel) {
        return ETileLine::Bad;
    }
    const int64_t nSide = TilesPerSide(static_cast<int32_t>(nLevel));
    // Only x gets this; a y equal to nSide is still Bad.
    if (x == nSide) {
        x = nSide - 1;  // longitude 180 as earlier versions listed it
    }
    if (x < 0 || y < 0 || x >= nSide || y >= nSide) {
        return ETileLine::Bad;
    }
    tile =
        CTileIndex{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(nLevel)};
    return ETileLine::Tile;
}

CTileListFile::CTileListFile(const std::filesystem::path& path, std::function<bool()> bCancelled,
                             const std::function<void(const CTileIndex&)>& onTile)
    : m_path(path) {
    Check(bCancelled, onTile);
    // A failed list is not rewound, and its Next gives nothing.
    if (m_status) {
        m_file.clear();
        m_file.seekg(0);
    }
}

void CTileListFile::Check(const std::function<bool()>& bCancelled,
                          const std::function<void(const CTileIndex&)>& onTile) {
    constexpr int64_t kLinesPerLook = 4096;
    if (const std::string folder = FolderInPlaceOfFile(m_path, "a tile list"); !folder.empty()) {
        Fail(": " + folder);
        return;
    }
    m_file.open(m_path, std::ios::binary);
    if (!m_file) {
        Fail(": cannot be read");
        return;
    }
    std::string line;
    int64_t nLine = 0;
    CTileIndex tile;
    ELineRead eRead;
    while ((eRead = ReadLine(m_file, line)) != ELineRead::End) {
        ++nLine;
        if (bCancelled && nLine % kLinesPerLook == 0 && bCancelled()) {
            m_bCancelled = true;
            Fail(": reading stopped", EFailure::Interrupted);
            return;
        }
        if (eRead == ELineRead::TooLong) {
            Fail(':' + std::to_string(nLine) + ": a line longer than " +
                 std::to_string(kMaxLineBytes) + " bytes; this is not a tile list");
            return;
        }
        const ETileLine kind = ParseTileLine(line, tile);
        if (kind == ETileLine::Bad) {
            Fail(':' + std::to_string(nLine) +
                 ": expected a level (-2 to 17), then x and y of a tile of that level");
            return;
        }
        if (kind == ETileLine::Tile) {
            ++m_nTiles;
            if (onTile) {
                onTile(tile);
            }
        }
    }
    // A read error ends the loop like an end of file; the bad bit set by NextByte tells the two
    // apart.
    if (m_file.bad()) {
        Fail(": cannot be read");
    }
}

void CTileListFile::Fail(const std::string& strWhere, EFailure eKind) {
    m_status = CStatus::Failure(Utf8OfPath(m_path) + strWhere, eKind);
}

bool CTileListFile::Next(CTileIndex& tile) {
    if (!m_status) {
        return false;
    }
    std::string line;
    // Skipped lines are passed over here; Bad ones were already refused by the check.
    while (ReadLine(m_file, line) == ELineRead::Line) {
        if (ParseTileLine(line, tile) == ETileLine::Tile) {
            return true;
        }
    }
    return false;
}
