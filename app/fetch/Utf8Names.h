// The one check that the file and folder names given to a subcommand are UTF-8. Names are bytes
// here and the program holds them as text: a name that is not UTF-8 would come back as another
// name, so the files would land somewhere else.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Result.h"

// Each name with the option (or argument) that gave it; the names are not owned.
using CGivenNames = std::vector<std::pair<std::string, const std::string*>>;

// The first name that is not UTF-8, as a failure naming its option; ok when all are.
CStatus CheckUtf8Names(const CGivenNames& names);
