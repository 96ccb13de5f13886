// The content-type table and the classification of one downloaded resource by its content type
// and its URL: a kind number and the file extension such content would be stored under.
#pragma once

#include <string>

// One row of the table: a content type (matched as a substring) and one of its extensions.
struct MimeEntry {
    int kind;
    const wchar_t* contentType;
    const wchar_t* extension;  // without the dot
};

// The kind of content that no row matches; no data row carries it.
constexpr int MIME_KIND_UNKNOWN = 93;

// 141 rows of data, then an end marker (MIME_KIND_UNKNOWN, empty, empty) at which scans stop.
// Constant-initialised, so it is complete before any code of the program runs, and read-only.
constexpr int MIME_TABLE_SIZE = 142;
extern const MimeEntry g_mimeTable[MIME_TABLE_SIZE];

// The result of the last Parse on it; belongs to its caller.
class CMimeType {
public:
    // Fills the four fields. The kind comes from the last matching row (exact, case-sensitive
    // substring of contentType); the extension is the URL's own (the text after its last '.')
    // when a matching row offers it, else the first matching row's. An unmatched content type
    // is logged and gets MIME_KIND_UNKNOWN with the URL's own extension. Gives 1.
    int Parse(const std::wstring& strUrl, const std::wstring& strContentType);

    std::wstring url;
    std::wstring contentType;
    int kind = MIME_KIND_UNKNOWN;
    std::wstring extension;
};
