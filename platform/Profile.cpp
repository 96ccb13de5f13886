/*
 * The profile functions over the line model: each call reads the whole file into lines, looks up
 * or edits them through the ProfileText helpers, and a write replaces the file with a temporary
 * written beside it and renamed into place. Section and key names are converted to UTF-8 and
 * trimmed before every lookup. The free read functions go through a CProfileFile that treats an
 * unreadable file as empty, while CProfileFile::Read reports that failure. Writes check the
 * section and each key before editing, and rewrite the file only when at least one entry was
 * accepted.
 */
#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ProfileText.h"
#include "platform/Utf8.h"

namespace {

// Backslashes become slashes before the native conversion, so a path written with either separator
// names the same file.
std::string NativeProfilePath(const std::wstring& path) {
    std::wstring slashed = path;
    for (wchar_t& c : slashed) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return ToNativePath(slashed);
}

// Loops until every byte is written; a write interrupted by a signal is retried, and any other
// error ends with false.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes the bytes to a fresh file beside the target and renames it into place. The temporary
// name carries the process id and a counter, so concurrent writers never share one.
bool ReplaceFileContents(const std::string& nativePath, std::string_view bytes) {
    // Shared by all threads of the process; fetch_add gives each call its own number, so two
    // writes from one process never pick the same temporary name.
    static std::atomic<unsigned> s_nTempCounter{0};
    const std::string tempPath = nativePath + ".~" + std::to_string(::getpid()) + "-" +
                                 std::to_string(s_nTempCounter.fetch_add(1));
    // O_EXCL makes the open fail rather than reuse a file that already bears the name.
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat existing {};
    bool bOk = true;
    // An existing target passes its permission bits to the new file, so the rename does not change
    // who may read or write the profile; a new target keeps 0666 less the umask.
    if (::stat(nativePath.c_str(), &existing) == 0) {
        bOk = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    // The fsync comes before the rename so the new contents are on disk before the name points at
    // them.
    bOk = bOk && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write, and a failing close fails the whole
    // replacement.
    bOk = ::close(fd) == 0 && bOk;
    bOk = bOk && ::rename(tempPath.c_str(), nativePath.c_str()) == 0;
    // On any failure the temporary is removed and the target keeps its old contents.
    if (!bOk) {
        ::unlink(tempPath.c_str());
    }
    return bOk;
}

bool HasLineBreak(const std::wstring& text) {
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

bool IsAcceptableWrite(const std::string& section, const std::string& key,
                       const std::wstring& value) {
    // Section and key arrive trimmed; the checks keep a written line from reading back as
    // something else: ']' would end the header early, '=' would split the key, a leading '[' would
    // make the key line a header, and a line break would start a new line.
    return !section.empty() && !key.empty() && section.find(']') == std::string::npos &&
           key.find('=') == std::string::npos && key.front() != '[' && !HasLineBreak(value);
}

// nBufferSize counts a terminator: 20 keeps at most 19 characters, 1 keeps none, and 0 gives an
// empty string.
std::wstring CutToBuffer(std::wstring text, size_t nBufferSize) {
    if (nBufferSize == 0) {
        return {};
    }
    if (text.size() > nBufferSize - 1) {
        text.resize(nBufferSize - 1);
    }
    return text;
}

// Spaces and control characters are skipped, then one optional sign, then digits up to the first
// non-digit. Unsigned arithmetic wraps modulo 2^32, so "-5" gives 0 - 5, that is 4294967291, and
// "abc" gives 0.
uint32_t ParseProfileInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') {
        ++i;
    }
    bool bNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        bNegative = text[i] == '-';
        ++i;
    }
    uint32_t nValue = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        nValue = nValue * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return bNegative ? 0u - nValue : nValue;
}

// Only spaces and tabs are dropped, and only from the end; leading blanks of the default stay.
std::wstring TrimmedDefault(std::wstring fallback) {
    while (!fallback.empty() && (fallback.back() == L' ' || fallback.back() == L'\t')) {
        fallback.pop_back();
    }
    return fallback;
}

// A file that cannot be read reads as an empty one: every key then has its default.
CProfileFile ReadOrEmpty(const std::wstring& path) {
    CResult<CProfileFile> file = CProfileFile::Read(path);
    return file ? std::move(file.Value()) : CProfileFile();
}

// Why the entry would be refused; empty when it can be written.
std::string EntryRefusal(const std::string& sectionName, const CProfileEntry& entry) {
    // The raw key is checked for line breaks before trimming, since TrimBlanks would strip a
    // trailing CR and let it pass. The refusal names the key untrimmed.
    if (HasLineBreak(entry.strKey) ||
        !IsAcceptableWrite(sectionName, TrimBlanks(WideToUtf8(entry.strKey)), entry.strValue)) {
        return "[" + sectionName + "] " + WideToUtf8(entry.strKey) + " refused";
    }
    return {};
}

// Each line keeps its own terminator, so plain concatenation gives the file's bytes.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
    }
    return joined;
}

}  // namespace

CResult<CProfileFile> CProfileFile::Read(const std::wstring& path) {
    std::string bytes;
    // Only a Failed read is an error; any other result is split as it stands, which is how a
    // missing file becomes an empty profile.
    if (ReadWholeFile(NativeProfilePath(path), bytes) == EReadResult::Failed) {
        return CResult<CProfileFile>::Failure("cannot read " + NativeProfilePath(path));
    }
    CProfileFile file;
    file.m_lines = SplitProfileLines(bytes);
    return file;
}

bool CProfileFile::FindValue(const std::wstring& section, const std::wstring& key,
                             std::string& value) const {
    // Both names are converted to UTF-8 and trimmed, the form LocateProfileKey expects.
    const CProfileKeyPlace place =
        LocateProfileKey(m_lines, TrimBlanks(WideToUtf8(section)), TrimBlanks(WideToUtf8(key)));
    if (place.nKeyLine < 0) {
        return false;
    }
    value = ProfileLineValue(m_lines[static_cast<size_t>(place.nKeyLine)]);
    return true;
}

std::wstring CProfileFile::GetString(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& defaultValue, size_t nBufferSize) const {
    std::string value;
    // A key found with an empty value gives an empty string, not the default; the default is used
    // only when the section or key is missing.
    if (FindValue(section, key, value)) {
        return CutToBuffer(Utf8ToWide(value), nBufferSize);
    }
    return CutToBuffer(TrimmedDefault(defaultValue), nBufferSize);
}

bool CProfileFile::IsValueUtf8(const std::wstring& section, const std::wstring& key) const {
    std::string value;
    // A missing key counts as sound, since GetString then gives the default and no U+FFFD.
    return !FindValue(section, key, value) || IsValidUtf8(value);
}

uint32_t CProfileFile::GetInt(const std::wstring& section, const std::wstring& key,
                              int32_t nDefault) const {
    std::string value;
    // Unlike GetString, an empty value falls back to the default here; a negative default comes
    // back as its unsigned bit pattern, -1 as 4294967295.
    if (!FindValue(section, key, value) || value.empty()) {
        return static_cast<uint32_t>(nDefault);
    }
    return ParseProfileInteger(value);
}

std::vector<std::wstring> CProfileFile::GetKeys(const std::wstring& section) const {
    std::vector<std::wstring> keys;
    for (const std::string& key : ProfileSectionKeys(m_lines, TrimBlanks(WideToUtf8(section)))) {
        keys.push_back(Utf8ToWide(key));
    }
    return keys;
}

std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& defaultValue, size_t nBufferSize,
                                      const std::wstring& path) {
    // The file is read afresh at every call, here and in the two functions below.
    return ReadOrEmpty(path).GetString(section, key, defaultValue, nBufferSize);
}

std::vector<std::wstring> GetPrivateProfileKeysW(const std::wstring& section,
                                                 const std::wstring& path) {
    return ReadOrEmpty(path).GetKeys(section);
}

uint32_t GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key,
                               int32_t nDefault, const std::wstring& path) {
    return ReadOrEmpty(path).GetInt(section, key, nDefault);
}

bool WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                const std::wstring& value, const std::wstring& path) {
    // The single key goes through the batch writer, so both share the same checks and the same
    // single replacement.
    return WritePrivateProfileKeysW(section, {CProfileEntry{key, value}}, path).Ok();
}

CStatus WritePrivateProfileKeysW(const std::wstring& section,
                                 const std::vector<CProfileEntry>& entries,
                                 const std::wstring& path) {
    // The section is checked once for all entries, before the file is read.
    const std::string sectionName = TrimBlanks(WideToUtf8(section));
    if (HasLineBreak(section) || sectionName.empty() ||
        sectionName.find(']') != std::string::npos) {
        return CStatus::Failure("[" + sectionName + "] refused");
    }
    const std::string nativePath = NativeProfilePath(path);
    std::string bytes;
    // Reading comes before any change, so a failure here leaves the file untouched.
    if (ReadWholeFile(nativePath, bytes) == EReadResult::Failed) {
        return CStatus::Failure("cannot read " + nativePath);
    }
    std::vector<std::string> lines = SplitProfileLines(bytes);
    std::string refusals;
    size_t nWritten = 0;
    for (const CProfileEntry& entry : entries) {
        // Refusals are gathered as "[section] key refused", joined by "; ", while the remaining
        // entries still go in.
        if (const std::string refusal = EntryRefusal(sectionName, entry); !refusal.empty()) {
            refusals += (refusals.empty() ? "" : "; ") + refusal;
            continue;
        }
        // Entries edit the lines in order, so a key given twice ends with the later value, and a
        // section added by one entry receives the entries after it.
        SetProfileKey(lines, sectionName, TrimBlanks(WideToUtf8(entry.strKey)),
                      WideToUtf8(entry.strValue));
        ++nWritten;
    }
    // With nothing accepted the file is not rewritten at all. A failed replacement is reported in
    // place of any refusals.
    if (nWritten > 0 && !ReplaceFileContents(nativePath, JoinLines(lines))) {
        return CStatus::Failure("cannot replace " + nativePath);
    }
    if (!refusals.empty()) {
        return CStatus::Failure(refusals);
    }
    return COk{};
}
