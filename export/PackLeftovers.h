// What a killed pack leaves beside its target: <target>.<pid><suffix> files whose process has
// ended. Removed by the next pack of the same target while it holds the folder's lock.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

void RemovePackLeftovers(const std::filesystem::path& target,
                         std::initializer_list<std::string_view> suffixes);
