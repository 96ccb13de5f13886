// The few file-system services the system needs, on wide paths (either separator accepted
// by the kernel as '/', so callers pass paths built with '/').
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Result.h"

// Creates one folder. False when it could not be created, including when the name exists.
bool CreateDirectoryW(const std::wstring& path);

// True when something (file or folder) exists under the name; a trailing '/' is allowed.
bool PathExists(const std::wstring& path);

// True when the name is a regular file (a folder of that name is not).
bool IsRegularFile(const std::wstring& path);

// Removes one file. False when it could not be removed, including when it does not exist.
bool DeleteFileW(const std::wstring& path);

// The full path of the running executable (/proc/self/exe); empty if it cannot be read.
std::wstring GetExecutablePath();

enum class EReadResult { Read, Missing, Failed };

// Appends the bytes of a whole file (native path) to bytes. Missing when the file or a folder on
// its path does not exist; Failed when it exists but cannot be opened or read to its end.
EReadResult ReadWholeFile(const std::string& nativePath, std::string& bytes);

// What every reader of a file named by the user (a tile list, an area file) says when the name is
// a folder, or a link to one: "is a folder, not <strWhat>"; empty when it is no folder.
std::string FolderInPlaceOfFile(const std::filesystem::path& path, const std::string& strWhat);

// Reads a whole regular file, links followed, of at most nMaxBytes into bytes, asking
// isStopRequested (when given) between blocks. Refuses in words without the path, bytes left as
// they were: a
// folder (as FolderInPlaceOfFile), a device, pipe or socket (never waited on), a longer file, a
// file that cannot be read; a stop as Interrupted.
CStatus ReadRegularFile(const std::filesystem::path& path, const std::string& strWhat,
                        uint64_t nMaxBytes, const std::function<bool()>& isStopRequested,
                        std::string& bytes);

// The narrow form the kernel takes for a wide path (UTF-8).
std::string ToNativePath(const std::wstring& path);

// Makes the folder (and those above it) when missing and checks that a file can be created in
// it; fine when it can, else why not in the system's words ("Not a directory").
CStatus FolderWriteProblem(const std::filesystem::path& folder);
