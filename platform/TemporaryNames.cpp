/*
 * Builds the names of temporary files from this host's tag, the kernel id of the calling thread
 * and a process-wide counter, and takes such names apart again to find files whose writer is gone.
 * IsLeftoverTemporary judges one name by parsing it, checking that it is a regular file, and then
 * asking whether its thread still runs or whether it is old enough. RemoveLeftoverTemporaries
 * applies that test to every entry of a folder, and the OnceInARow form skips a folder that the
 * calling thread has just scanned.
 */
#include "platform/TemporaryNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/ThreadId.h"

namespace {

constexpr char kSuffix[] = ".tmp";
constexpr size_t kMaxHostChars = 24;

std::atomic<unsigned> g_nextSuffix{0};

// The host name without the separator of the name's fields.
std::string HostTag() {
    // gethostname gets one byte less than the buffer, so a truncated name still ends in the zeroed
    // last byte.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return "host";
    }
    std::string tag;
    for (const char* p = name; *p != '\0' && tag.size() < kMaxHostChars; ++p) {
        const char c = *p;
        // Every character that is not an ASCII letter or digit becomes '_'. A '-' therefore never
        // appears in the tag, and the parser relies on this when it splits at the last dashes:
        // "my-box.lan" gives "my_box_lan".
        const bool bPlain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        tag += bPlain ? c : '_';
    }
    return tag.empty() ? "host" : tag;
}

const std::string& ThisHost() {
    // Computed once per process, so every name that this process makes and compares carries the
    // same tag.
    static const std::string s_host = HostTag();
    return s_host;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The host and thread of a temporary name; false for any other name.
bool ParseTemporaryName(const std::string& name, std::string& host, long& nThread) {
    if (name.size() < 2 || name[0] != '.' || !EndsWith(name, kSuffix)) {
        return false;
    }
    // Strips the leading '.' and the ".tmp" suffix: ".h-12-3.tmp" gives "h-12-3".
    const std::string body = name.substr(1, name.size() - 1 - (sizeof kSuffix - 1));
    const size_t lastDash = body.rfind('-');
    if (lastDash == std::string::npos || lastDash == 0 || !AllDigits(body.substr(lastDash + 1))) {
        return false;
    }
    const size_t threadDash = body.rfind('-', lastDash - 1);
    const size_t threadStart = threadDash == std::string::npos ? 0 : threadDash + 1;
    const std::string thread = body.substr(threadStart, lastDash - threadStart);
    // At most nine digits, so std::stol cannot overflow.
    if (!AllDigits(thread) || thread.size() > 9) {
        return false;
    }
    // Without a host: a file of an earlier version, judged by its age alone.
    host = threadDash == std::string::npos ? std::string() : body.substr(0, threadDash);
    nThread = std::stol(thread);
    return true;
}

// The folder that the calling thread scanned last; each thread keeps its own.
thread_local std::string t_strLastFolder;

}  // namespace

std::string TemporaryFileName() {
    // fetch_add gives each call in this process its own counter value, even for two calls on one
    // thread.
    return "." + ThisHost() + "-" + std::to_string(GetCurrentThreadId()) + "-" +
           std::to_string(g_nextSuffix.fetch_add(1)) + kSuffix;
}

bool IsLeftoverTemporary(int dirFd, const std::string& name) {
    std::string host;
    long nThread = 0;
    if (!ParseTemporaryName(name, host, nThread)) {
        return false;
    }
    struct stat info {};
    // Does not follow links, so a symlink or a folder with a matching name is never removed.
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // A thread id can only be checked on its own host; a file whose id now belongs to another live
    // thread waits for the age test.
    if (host == ThisHost() && !IsThreadAlive(nThread)) {
        return true;
    }
    return std::time(nullptr) - info.st_mtime > kLeftoverAgeSeconds;
}

void RemoveLeftoverTemporariesOnceInARow(int dirFd, const std::string& strFolder) {
    // Only a change of folder scans again: folders A, A, B, A give three scans.
    if (strFolder == t_strLastFolder) {
        return;
    }
    t_strLastFolder = strFolder;
    RemoveLeftoverTemporaries(dirFd);
}

void RemoveLeftoverTemporaries(int dirFd) {
    // Opens a separate descriptor for fdopendir, because closedir closes the descriptor it was
    // given and dirFd must stay open.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* pDir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (pDir == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return;
    }
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string name = pEntry->d_name;
        if (IsLeftoverTemporary(dirFd, name)) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(pDir);
}
