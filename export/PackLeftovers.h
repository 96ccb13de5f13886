// What a killed pack leaves beside its target: <target>.<pid><suffix> files whose process has
// ended (IsThreadAlive, the rule of the tiles' temporary files), and the files those had beside
// them in turn (a staging file's own partial file, <target>.<pid>.staging.<pid>.partial).
// Removed by the next pack of the same target while it holds the folder's lock.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

void RemovePackLeftovers(const std::filesystem::path& target,
                         std::initializer_list<std::string_view> suffixes);
