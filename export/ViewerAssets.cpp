#include "export/ViewerAssets.h"

#include "platform/FileSystem.h"
#include "platform/ReplacingFile.h"
#include "platform/Utf8.h"
#include "support/StringUtil.h"

namespace {

struct CLibraryFile {
    const char* pszSource;  // under the library's folder, or a full path
    const char* pszTarget;  // under the copy's folder
};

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

std::wstring WriteFileAtomically(const std::wstring& path, std::string_view bytes) {
    // The file refuses a target it may not replace (a folder, a read-only file) as soon as it
    // is made, so either failure names the target.
    CReplacingFile file(path);
    if (!file.IsOpen() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        return L"Cannot write " + path;
    }
    return {};
}

std::wstring CopyMapLibrary(const std::wstring& folder) {
    const std::wstring images = folder + L"/images";
    CreateFolderTree(images);
    if (!PathExists(images)) {
        return L"Cannot create the folder " + images;
    }
    for (const CLibraryFile& file : kLibraryFiles) {
        std::string bytes;
        if (ReadWholeFile(file.pszSource, bytes) != EReadResult::Read) {
            return L"The map library file " + Utf8ToWide(file.pszSource) +
                   L" cannot be read (is the libjs-leaflet package installed?)";
        }
        std::wstring error = WriteFileAtomically(folder + L"/" + Utf8ToWide(file.pszTarget), bytes);
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}
