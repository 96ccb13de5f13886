/*
 * Maps an HTTP content type, with the URL it came from, to a numeric kind and a file extension
 * through a fixed table. Parse stores both inputs, scans the table for every row whose content
 * type occurs inside the given one, and keeps the last match's kind and all matches' extensions in
 * table order. The URL's own extension then picks among those candidates, falling back to the
 * first. When no row matches, the URL's extension alone is used and the kind stays unknown.
 */
#include "net/MimeType.h"

#include <vector>

#include "support/Log.h"

// Rows that share a kind and content type follow each other; the row order decides which
// extension is the default. The two rows of "xxxxxxxxxx" and kind 13 for the wmlscript type
// are kept as the table has always had them.
constexpr MimeEntry g_mimeTable[MIME_TABLE_SIZE] = {
    {0, L"text/html", L"html"},
    {0, L"text/html", L"htm"},
    {1, L"application/mac-binhex40", L"hqx"},
    {2, L"xxxxxxxxxx", L"cpt"},
    {3, L"xxxxxxxxxx", L"doc"},
    {4, L"application/octet-stream", L"bin"},
    {4, L"application/octet-stream", L"dms"},
    {4, L"application/octet-stream", L"lha"},
    {4, L"application/octet-stream", L"lzh"},
    {4, L"application/octet-stream", L"exe"},
    {4, L"application/octet-stream", L"class"},
    {4, L"application/octet-stream", L"so"},
    {4, L"application/octet-stream", L"dll"},
    {5, L"application/oda", L"oda"},
    {6, L"application/pdf", L"pdf"},
    {7, L"application/postscript", L"ai"},
    {7, L"application/postscript", L"eps"},
    {7, L"application/postscript", L"ps"},
    {8, L"application/smil", L"smi"},
    {8, L"application/smil", L"smil"},
    {9, L"application/vnd.mif", L"mif"},
    {10, L"application/vnd.ms-excel", L"xls"},
    {11, L"application/vnd.ms-powerpoint", L"ppt"},
    {12, L"application/vnd.wap.wbxml", L"wbxml"},
    {13, L"application/vnd.wap.wmlc", L"wmlc"},
    {14, L"application/vnd.wap.wmlscriptc", L"wmlsc"},
    {15, L"application/x-bcpio", L"bcpio"},
    {16, L"application/x-cdlink", L"vcd"},
    {17, L"application/x-chess-pgn", L"pgn"},
    {18, L"application/x-cpio", L"cpio"},
    {19, L"application/x-csh", L"csh"},
    {20, L"application/x-director", L"dcr"},
    {20, L"application/x-director", L"dir"},
    {20, L"application/x-director", L"dxr"},
    {21, L"application/x-dvi", L"dvi"},
    {22, L"application/x-futuresplash", L"spl"},
    {23, L"application/x-gtar", L"gtar"},
    {24, L"application/x-hdf", L"hdf"},
    {25, L"application/x-javascript", L"js"},
    {25, L"text/javascript", L"js"},
    {26, L"application/x-koan", L"skp"},
    {26, L"application/x-koan", L"skd"},
    {26, L"application/x-koan", L"skt"},
    {26, L"application/x-koan", L"skm"},
    {27, L"application/x-latex", L"latex"},
    {28, L"application/x-netcdf", L"nc"},
    {28, L"application/x-netcdf", L"cdf"},
    {29, L"application/x-sh", L"sh"},
    {30, L"application/x-shar", L"shar"},
    {31, L"application/x-shockwave-flash", L"swf"},
    {32, L"application/x-stuffit", L"sit"},
    {33, L"application/x-sv4cpio", L"sv4cpio"},
    {34, L"application/x-sv4crc", L"sv4crc"},
    {35, L"application/x-tar", L"tar"},
    {36, L"application/x-tcl", L"tcl"},
    {37, L"application/x-tex", L"tex"},
    {38, L"application/x-texinfo", L"texinfo"},
    {38, L"application/x-texinfo", L"texi"},
    {39, L"application/x-troff", L"t"},
    {39, L"application/x-troff", L"tr"},
    {39, L"application/x-troff", L"roff"},
    {40, L"application/x-troff-man", L"man"},
    {41, L"application/x-troff-me", L"me"},
    {42, L"application/x-troff-ms", L"ms"},
    {43, L"application/x-ustar", L"ustar"},
    {44, L"application/x-wais-source", L"src"},
    {45, L"application/xhtml+xml", L"xhtml"},
    {45, L"application/xhtml+xml", L"xht"},
    {46, L"application/zip", L"zip"},
    {46, L"application/x-zip-compressed", L"zip"},
    {47, L"audio/basic", L"au"},
    {47, L"audio/basic", L"snd"},
    {48, L"audio/midi", L"mid"},
    {48, L"audio/midi", L"midi"},
    {48, L"audio/midi", L"kar"},
    {49, L"audio/mpeg", L"mpga"},
    {49, L"audio/mpeg", L"mp2"},
    {49, L"audio/mpeg", L"mp3"},
    {50, L"audio/x-aiff", L"aif"},
    {50, L"audio/x-aiff", L"aiff"},
    {50, L"audio/x-aiff", L"aifc"},
    {51, L"audio/x-mpegurl", L"m3u"},
    {52, L"audio/x-pn-realaudio", L"ram"},
    {52, L"audio/x-pn-realaudio", L"rm"},
    {53, L"audio/x-pn-realaudio-plugin", L"rpm"},
    {54, L"audio/x-realaudio", L"ra"},
    {55, L"audio/x-wav", L"wav"},
    {56, L"chemical/x-pdb", L"pdb"},
    {57, L"chemical/x-xyz", L"xyz"},
    {58, L"image/bmp", L"bmp"},
    {59, L"image/gif", L"gif"},
    {60, L"image/ief", L"ief"},
    {61, L"image/jpeg", L"jpeg"},
    {61, L"image/jpeg", L"jpg"},
    {61, L"image/jpeg", L"jpe"},
    {61, L"image/jpg", L"jpg"},
    {62, L"image/png", L"png"},
    {63, L"image/tiff", L"tiff"},
    {63, L"image/tiff", L"tif"},
    {64, L"image/vnd.djvu", L"djvu"},
    {64, L"image/vnd.djvu", L"djv"},
    {65, L"image/vnd.wap.wbmp", L"wbmp"},
    {66, L"image/x-cmu-raster", L"ras"},
    {67, L"image/x-portable-anymap", L"pnm"},
    {68, L"image/x-portable-bitmap", L"pbm"},
    {69, L"image/x-portable-graymap", L"pgm"},
    {70, L"image/x-portable-pixmap", L"ppm"},
    {71, L"image/x-rgb", L"rgb"},
    {72, L"image/x-xpixmap", L"xbm"},
    {72, L"image/x-xpixmap", L"xpm"},
    {73, L"image/x-xwindowdump", L"xwd"},
    {74, L"model/iges", L"igs"},
    {74, L"model/iges", L"iges"},
    {75, L"model/mesh", L"msh"},
    {75, L"model/mesh", L"mesh"},
    {75, L"model/mesh", L"silo"},
    {76, L"model/vrml", L"wrl"},
    {76, L"model/vrml", L"vrml"},
    {77, L"text/css", L"css"},
    {78, L"text/plain", L"asc"},
    {78, L"text/plain", L"txt"},
    {79, L"text/richtext", L"rtx"},
    {80, L"text/rtf", L"rtf"},
    {81, L"text/sgml", L"sgml"},
    {81, L"text/sgml", L"sgm"},
    {82, L"text/tab-separated-values", L"tsv"},
    {83, L"text/vnd.wap.wml", L"wml"},
    {13, L"text/vnd.wap.wmlscript", L"wmls"},
    {85, L"text/x-setext", L"etx"},
    {86, L"text/xml", L"xsl"},
    {86, L"text/xml", L"xml"},
    {86, L"application/xml", L"xml"},
    {87, L"video/mpeg", L"mpeg"},
    {87, L"video/mpeg", L"mpg"},
    {87, L"video/mpeg", L"mpe"},
    {88, L"video/quicktime", L"qt"},
    {88, L"video/quicktime", L"mov"},
    {89, L"video/vnd.mpegurl", L"mxu"},
    {90, L"video/x-msvideo", L"avi"},
    {91, L"video/x-sgi-movie", L"movie"},
    {92, L"x-conference/x-cooltalk", L"ice"},
    {MIME_KIND_UNKNOWN, L"", L""},
};

namespace {

// The text after the last '.' anywhere in the URL; empty when it has no dot.
std::wstring OwnExtension(const std::wstring& url) {
    const size_t dot = url.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : url.substr(dot + 1);
}

}  // namespace

int CMimeType::Parse(const std::wstring& strUrl, const std::wstring& strContentType) {
    // Both inputs are kept on the object as given.
    url = strUrl;
    contentType = strContentType;
    // Reset first, so a second Parse on the same object leaves nothing of the first.
    kind = MIME_KIND_UNKNOWN;

    // Extensions of every matching row, in table order; an extension already seen is added again.
    std::vector<std::wstring> candidates;
    // The table ends with a row whose content type is empty; the scan stops there, so that row is
    // never matched.
    for (const MimeEntry* pEntry = g_mimeTable; pEntry->contentType[0] != L'\0'; ++pEntry) {
        // A case-sensitive substring test: "text/html; charset=utf-8" matches both text/html rows,
        // while "Text/HTML" matches none. A type inside a longer one also matches, so
        // "application/x-troff-man" matches the x-troff rows too.
        if (strContentType.find(pEntry->contentType) != std::wstring::npos) {
            // Overwritten on each match, so the last matching row decides the kind: for
            // "application/x-troff-man" that is 40.
            kind = pEntry->kind;
            candidates.emplace_back(pEntry->extension);
        }
    }

    const std::wstring ownExtension = OwnExtension(strUrl);
    // Nothing matched: logged, the kind stays MIME_KIND_UNKNOWN, and the URL's text after its last
    // dot, possibly empty, becomes the extension.
    if (candidates.empty()) {
        ThreadLog() << L"CMimeType::Parse Unknown content type! type: " << strContentType
                    << L" url " << strUrl << LogEndl;
        extension = ownExtension;
        // Unknown types still return 1; no path through Parse returns anything else.
        return 1;
    }
    // The first candidate is the default, following the table's row order.
    extension = candidates.front();
    // A URL extension equal to a candidate wins: "text/html" with ".../page.htm" gives "htm", with
    // ".../page" gives "html". The comparison is exact, so "HTM" does not match.
    if (!ownExtension.empty()) {
        for (const std::wstring& candidate : candidates) {
            if (candidate == ownExtension) {
                extension = candidate;
                break;
            }
        }
    }
    return 1;
}
