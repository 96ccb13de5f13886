/*
 * Checks each given name for valid UTF-8 in list order and stops at the first that fails.
 */
#include "app/fetch/Utf8Names.h"

#include "platform/Utf8.h"

CStatus CheckUtf8Names(const CGivenNames& names) {
    for (const auto& [strOption, pValue] : names) {
        if (!IsValidUtf8(*pValue)) {
            return CStatus::Failure(strOption +
                                    ": the name is not valid UTF-8; this program takes only "
                                    "UTF-8 file and folder names");
        }
    }
    return COk{};
}
