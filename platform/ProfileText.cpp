/*
 * Reads and edits an INI text held as lines that each keep their terminator. ParseLine classifies
 * a line as a section header, a key line or anything else, after removing its terminator, a byte
 * order mark on the first line, and blanks at both ends. Lookups walk the lines from the start and
 * stop at the end of the first matching section; SetProfileKey uses the same walk to decide
 * whether to rewrite the key's line, insert one after the section's last content, or append a new
 * section. Lines it leaves alone keep their bytes, apart from a terminator added to the line an
 * insertion follows.
 */
#include "platform/ProfileText.h"

namespace {

// Stripped only from the first line's content when parsing; the line itself keeps it when written
// back.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// CR counts as a blank, so a stray CR at either end of a line's content is trimmed away.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Only ASCII letters fold; the bytes of multi-byte UTF-8 characters compare exactly.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// A lone CR is no terminator; it stays in the content, where trimming removes it.
size_t TerminatorLength(std::string_view line) {
    if (line.ends_with("\r\n")) {
        return 2;
    }
    return line.ends_with('\n') ? 1 : 0;
}

// The line without its terminator and, on the first line, without a byte order mark.
std::string_view LineContent(std::string_view line, bool bFirstLine) {
    line.remove_suffix(TerminatorLength(line));
    if (bFirstLine && line.starts_with(kByteOrderMark)) {
        line.remove_prefix(kByteOrderMark.size());
    }
    return line;
}

enum class LineKind { Other, Section, Key };

struct CParsedLine {
    LineKind kind = LineKind::Other;
    std::string name;
};

CParsedLine ParseLine(std::string_view line, bool bFirstLine) {
    const std::string content = TrimBlanks(LineContent(line, bFirstLine));
    // A '[' without a ']' makes the line neither section nor key, even when it holds '='. Text
    // after the ']' is ignored: "[a] x" names section "a".
    if (content.starts_with('[')) {
        const size_t close = content.find(']');
        if (close != std::string::npos) {
            return {LineKind::Section, TrimBlanks(std::string_view(content).substr(1, close - 1))};
        }
        return {};
    }
    const size_t equals = content.find('=');
    // The content is already trimmed, so '=' at position 0 means no key name at all.
    if (equals == std::string::npos || equals == 0) {
        return {};
    }
    std::string name = TrimBlanks(std::string_view(content).substr(0, equals));
    return name.empty() ? CParsedLine{} : CParsedLine{LineKind::Key, std::move(name)};
}

// The newline of the text's first terminated line, so that added lines match the file.
std::string_view NewlineOf(const std::vector<std::string>& lines) {
    // The first terminated line decides; a text with no terminator anywhere gets "\n".
    for (const std::string& line : lines) {
        const size_t n = TerminatorLength(line);
        if (n != 0) {
            return n == 2 ? "\r\n" : "\n";
        }
    }
    return "\n";
}

void EnsureTerminated(std::string& line, std::string_view newline) {
    if (TerminatorLength(line) == 0) {
        line += newline;
    }
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Reading trims blanks and strips enclosing quotes; a value it would alter goes in quotes.
std::string StoredForm(std::string_view value) {
    // A value " a" is stored as "\" a\"" and "'x'" as "\"'x'\""; reading strips the outer pair and
    // gives the value back unchanged.
    const bool bBlankEnd = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    const bool bEnclosed =
        value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    if (bBlankEnd || bEnclosed) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::vector<std::string> SplitProfileLines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t newline = bytes.find('\n');
        const size_t length = newline == std::string_view::npos ? bytes.size() : newline + 1;
        lines.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return lines;
}

CProfileKeyPlace LocateProfileKey(const std::vector<std::string>& lines, std::string_view section,
                                  std::string_view key) {
    CProfileKeyPlace place;
    for (size_t i = 0; i < lines.size(); ++i) {
        const CParsedLine parsed = ParseLine(lines[i], i == 0);
        const int nLine = static_cast<int>(i);
        if (parsed.kind == LineKind::Section) {
            // The next header after the match ends the search, so later sections of the same name
            // are never looked at.
            if (place.nSectionLine >= 0) {
                break;
            }
            if (EqualIgnoringAsciiCase(parsed.name, section)) {
                place.nSectionLine = place.nLastContentLine = nLine;
            }
            continue;
        }
        if (place.nSectionLine < 0) {
            continue;
        }
        // Any non-blank line, comments included, moves the insertion point, so a new key lands
        // after the section's last content and before its trailing blank lines.
        if (!TrimBlanks(LineContent(lines[i], i == 0)).empty()) {
            place.nLastContentLine = nLine;
        }
        // The walk stops at the first matching key; a duplicate further down is never read or
        // rewritten.
        if (parsed.kind == LineKind::Key && EqualIgnoringAsciiCase(parsed.name, key)) {
            place.nKeyLine = nLine;
            break;
        }
    }
    return place;
}

std::vector<std::string> ProfileSectionKeys(const std::vector<std::string>& lines,
                                            std::string_view section) {
    std::vector<std::string> keys;
    bool bInSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        CParsedLine parsed = ParseLine(lines[i], i == 0);
        if (parsed.kind == LineKind::Section) {
            if (bInSection) {
                break;
            }
            // Keys sharing one name are all listed here, though lookups see only the first.
            bInSection = EqualIgnoringAsciiCase(parsed.name, section);
        } else if (bInSection && parsed.kind == LineKind::Key) {
            keys.push_back(std::move(parsed.name));
        }
    }
    return keys;
}

std::string ProfileLineValue(std::string_view line) {
    line.remove_suffix(TerminatorLength(line));
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    // Only the first '=' splits, so "a=b=c" has value "b=c".
    std::string value = TrimBlanks(line.substr(equals + 1));
    // A lone quote or a mismatched pair such as 'x" stays as it is.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

void SetProfileKey(std::vector<std::string>& lines, std::string_view section, std::string_view key,
                   std::string_view value) {
    // Taken before any change, so added lines follow the file's existing newline style.
    const std::string_view newline = NewlineOf(lines);
    const std::string stored = StoredForm(value);
    const CProfileKeyPlace place = LocateProfileKey(lines, section, key);
    if (place.nKeyLine >= 0) {
        std::string& line = lines[static_cast<size_t>(place.nKeyLine)];
        // The key line's own terminator is kept, even none on an unterminated last line.
        const std::string terminator = line.substr(line.size() - TerminatorLength(line));
        // Everything up to and including the first '=' is kept byte for byte, so the key's
        // spelling and spacing survive: "  Name = old" becomes "  Name =new".
        line = line.substr(0, line.find('=') + 1) + stored + terminator;
        return;
    }
    const std::string keyLine = std::string(key) + "=" + stored + std::string(newline);
    if (place.nSectionLine >= 0) {
        const size_t after = static_cast<size_t>(place.nLastContentLine);
        // The line before the insertion may be an unterminated last line; it gets a newline so
        // that the key line does not join it.
        EnsureTerminated(lines[after], newline);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), keyLine);
        return;
    }
    if (!lines.empty()) {
        EnsureTerminated(lines.back(), newline);
        // A non-blank last line gets one blank line after it before the new header; an empty text
        // starts directly with the header.
        if (!TrimBlanks(LineContent(lines.back(), lines.size() == 1)).empty()) {
            lines.emplace_back(newline);
        }
    }
    // The section name goes in as given; callers pass it trimmed.
    lines.push_back("[" + std::string(section) + "]" + std::string(newline));
    lines.push_back(keyLine);
}
