// A tile's file as the sink of its transfer: a 200 body streams into a temporary file beside
// the tile, checked as it comes, and replaces the tile once it is whole (and an image, when
// checked); any other answer leaves the tile as it was. Made by the worker, fed on the
// client's transfer thread, asked for the outcome by the worker once the transfer has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "http/HttpBodySink.h"
#include "net/PlaceholderImages.h"
#include "net/TileBodyCheck.h"
#include "net/TileFetcher.h"
#include "platform/ReplacingFile.h"

class CFolderHandles;

// Opens a temporary file for target in file, making target's folder when it is missing; false
// (file empty, bOutOfSpace told) when it cannot. pFolders may be null.
bool OpenReplacingFile(std::optional<CReplacingFile>& file, const std::filesystem::path& target,
                       CFolderHandles* pFolders, bool& bOutOfSpace);

// The bytes as the whole new content of file, with its lines in the calling thread's log.
CFetchOutcome WriteWholeFile(const std::filesystem::path& file, const std::string& bytes);

class CTileFileSink : public IHttpBodySink {
public:
    // bCheckImage: only a whole image is saved. bConditional: a 304 means the tile is current.
    // pFolders (may be null) keeps the tile folders open across tiles; it must outlive the sink.
    // pPlaceholders (may be null): a body that is one of them, or an answer with a header that
    // marks one, is judged at the end, before the commit, and never replaces the tile.
    // bSkipBlank: the same for an image of one colour.
    CTileFileSink(std::filesystem::path file, bool bCheckImage, bool bConditional,
                  CFolderHandles* pFolders, const CPlaceholderImages* pPlaceholders = nullptr,
                  bool bSkipBlank = false);

    bool OnResponse(const CHttpResponse& response) override;
    bool OnBody(const char* data, size_t size) override;
    void OnEnd(bool bWhole) override;

    // What came of the fetch, with its lines in the calling thread's log.
    CFetchOutcome Outcome(const CHttpEnd& end, const std::string& strUrl,
                          const CHttpOptions& options) const;

private:
    enum class EState {
        Waiting,
        Status,
        NotModified,
        CannotOpen,
        Writing,
        CannotWrite,
        NotATile,
        Placeholder,
        Blank,
        Saved
    };

    void Finish();

    const std::filesystem::path m_file;
    const bool m_bConditional;
    CFolderHandles* const m_pFolders;
    const CPlaceholderImages* const m_pPlaceholders;
    bool m_bMarkedPlaceholder = false;  // a header said so
    std::string m_strKept;              // the body while it may still be a placeholder image
    bool m_bKeeping = false;
    const bool m_bSkipBlank;
    bool m_bWholeKept = false;  // m_strKept holds the whole body, for the blank check
    EState m_eState = EState::Waiting;
    CHttpResponse m_response;
    std::optional<CReplacingFile> m_written;
    std::optional<CTileBodyCheck> m_check;
    CTileBodyCheck::CVerdict m_verdict;
    bool m_bOutOfSpace = false;
    int64_t m_nBytes = 0;  // of the body written so far
};
