// The few file-system services the system needs, on wide paths (either separator accepted
// by the kernel as '/', so callers pass paths built with '/').
#pragma once

#include <filesystem>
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

// The narrow form the kernel takes for a wide path (UTF-8).
std::string ToNativePath(const std::wstring& path);

// Makes the folder (and those above it) when missing and checks that a file can be created in
// it; fine when it can, else why not in the system's words ("Not a directory").
CStatus FolderWriteProblem(const std::filesystem::path& folder);
