/*
 * Copies the map library files listed in kLibraryFiles into a viewer's folder, or hands out one of
 * them by its name in the copy. Whole files are written through CReplacingFile, so a failed write
 * leaves the earlier file in place. Each table entry pairs a source path, joined at compile time,
 * with a name under the copy's folder.
 */
#include "export/ViewerAssets.h"

#include <system_error>

#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "platform/Utf8.h"

namespace {

struct CLibraryFile {
    const char* pszSource;  // under the library's folder, or a full path
    const char* pszTarget;  // under the copy's folder
};

// The targets are distinct, so a name matches at most one entry. The images/ entries rely on the
// images folder that CopyMapLibrary creates first.
constexpr CLibraryFile kLibraryFiles[] = {
    {ORVELLE_LEAFLET_DIR "/leaflet.js", "leaflet.js"},
    {ORVELLE_LEAFLET_DIR "/leaflet.css", "leaflet.css"},
    {ORVELLE_LEAFLET_DIR "/images/layers.png", "images/layers.png"},
    {ORVELLE_LEAFLET_DIR "/images/layers-2x.png", "images/layers-2x.png"},
    {ORVELLE_LEAFLET_DIR "/images/marker-icon.png", "images/marker-icon.png"},
    {ORVELLE_LEAFLET_DIR "/images/marker-icon-2x.png", "images/marker-icon-2x.png"},
    {ORVELLE_LEAFLET_DIR "/images/marker-shadow.png", "images/marker-shadow.png"},
    {ORVELLE_LEAFLET_LICENSE, "LICENSE"},
};

}  // namespace

CStatus WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    // The file refuses a target it may not replace (a folder, a read-only file) as soon as it
    // is made, so either failure names the target.
    CReplacingFile file(path);
    // Open, write and commit failures all give the same message; after the first failure, the
    // later steps are skipped.
    if (!file.IsOpen() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        return CStatus::Failure("Cannot write " + Utf8OfPath(path));
    }
    return COk{};
}

CStatus CopyMapLibrary(const std::filesystem::path& folder) {
    std::filesystem::path images = folder;
    images += "/images";
    std::error_code ec;
    // The error code is not checked; existence is, so a folder that is already there is accepted.
    std::filesystem::create_directories(images, ec);
    if (!std::filesystem::exists(images, ec)) {
        return CStatus::Failure("Cannot create the folder " + Utf8OfPath(images));
    }
    // Stops at the first file that cannot be read or written; the files copied before it stay.
    for (const CLibraryFile& file : kLibraryFiles) {
        std::string bytes;
        if (ReadWholeFile(file.pszSource, bytes) != EReadResult::Read) {
            return CStatus::Failure("The map library file " + std::string(file.pszSource) +
                                    " cannot be read (is the libjs-leaflet package installed?)");
        }
        std::filesystem::path target = folder;
        target += "/" + std::string(file.pszTarget);
        const CStatus written = WriteFileAtomically(target, bytes);
        if (!written) {
            return written;
        }
    }
    return COk{};
}

std::optional<std::string> MapLibraryFile(std::string_view name) {
    for (const CLibraryFile& file : kLibraryFiles) {
        std::string bytes;
        // Only names in the table are served, so another name never reaches the disk. A listed
        // name whose source cannot be read gives nullopt.
        if (name == file.pszTarget && ReadWholeFile(file.pszSource, bytes) == EReadResult::Read) {
            return bytes;
        }
    }
    return std::nullopt;
}
