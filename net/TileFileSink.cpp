#include "net/TileFileSink.h"

#include <system_error>
#include <utility>

#include "net/FetchOutcomes.h"
#include "net/UniformImage.h"

namespace {

// A tile body larger than this is not decoded to tell a blank one: no real tile of one colour
// is anywhere near it.
constexpr size_t kMaxDecodedBytes = 4 * 1024 * 1024;

}  // namespace

CTileFileSink::CTileFileSink(std::filesystem::path file, bool bCheckImage, bool bConditional,
                             CFolderHandles* pFolders, const CPlaceholderImages* pPlaceholders,
                             bool bSkipBlank)
    : m_file(std::move(file)),
      m_bConditional(bConditional),
      m_pFolders(pFolders),
      m_pPlaceholders(pPlaceholders != nullptr && !pPlaceholders->Empty() ? pPlaceholders
                                                                          : nullptr),
      m_bSkipBlank(bSkipBlank) {
    if (bCheckImage) {
        m_check.emplace();
    }
}

bool CTileFileSink::OnResponse(const CHttpResponse& response) {
    m_response = response;
    if (response.nStatus == 304 && m_bConditional) {
        m_eState = EState::NotModified;
        return false;
    }
    if (response.nStatus != 200) {
        m_eState = EState::Status;
        return false;
    }
    if (!OpenReplacingFile(m_written, m_file, m_pFolders, m_bOutOfSpace)) {
        m_eState = EState::CannotOpen;
        return false;
    }
    m_eState = EState::Writing;
    if (m_pPlaceholders != nullptr) {
        for (const auto& [name, value] : response.headers) {
            m_bMarkedPlaceholder =
                m_bMarkedPlaceholder || m_pPlaceholders->IsMarkingHeader(name, value);
        }
        m_bKeeping = m_pPlaceholders->HasImages();
    }
    m_bWholeKept = m_bSkipBlank;
    return true;
}

// The folder nearly always exists (the task made it for the tiles before); it is made only when
// the file cannot be created without it, which saves a look-up per tile.
bool OpenReplacingFile(std::optional<CReplacingFile>& file, const std::filesystem::path& target,
                       CFolderHandles* pFolders, bool& bOutOfSpace) {
    const auto open = [&] {
        if (pFolders != nullptr) {
            file.emplace(target, *pFolders);
        } else {
            file.emplace(target);
        }
    };
    open();
    if (!file->IsOpen()) {
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        open();
    }
    if (!file->IsOpen()) {
        bOutOfSpace = file->IsOutOfSpace();
        file.reset();
        return false;
    }
    return true;
}

CFetchOutcome WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::optional<CReplacingFile> written;
    bool bOutOfSpace = false;
    if (!OpenReplacingFile(written, file, nullptr, bOutOfSpace)) {
        return FileFailure(file, true, bOutOfSpace);
    }
    if (!written->Write(bytes.data(), bytes.size()) || !written->Commit()) {
        return FileFailure(file, false, written->IsOutOfSpace());
    }
    CFetchOutcome outcome;
    outcome.nBytes = static_cast<int64_t>(bytes.size());
    return outcome;
}

// A body that is no image is still read to its end, for its size in the reason, but no more of
// it is written once its first bytes tell.
bool CTileFileSink::OnBody(const char* data, size_t size) {
    if (m_check) {
        m_check->Feed(data, size);
        if (m_check->IsRefused()) {
            return true;
        }
    }
    // Placeholder images are small: a body longer than all of them is none, and not kept
    // unless it is to be decoded.
    if (m_bKeeping || m_bWholeKept) {
        m_strKept.append(data, size);
        m_bKeeping = m_bKeeping && m_pPlaceholders->MayBeAsLongAs(m_strKept.size());
        m_bWholeKept = m_bWholeKept && m_strKept.size() <= kMaxDecodedBytes;
        if (!m_bKeeping && !m_bWholeKept) {
            m_strKept = std::string();
        }
    }
    if (!m_written->Write(data, size)) {
        m_bOutOfSpace = m_written->IsOutOfSpace();
        m_eState = EState::CannotWrite;
        return false;
    }
    m_nBytes += static_cast<int64_t>(size);
    return true;
}

// A body that broke off takes its temporary file with it: an earlier tile of the name stays.
void CTileFileSink::OnEnd(bool bWhole) {
    if (m_eState == EState::Writing && bWhole) {
        Finish();
    }
    m_written.reset();
}

void CTileFileSink::Finish() {
    if (m_bMarkedPlaceholder) {
        m_eState = EState::Placeholder;  // whatever its body: the temporary file goes
        return;
    }
    if (m_check) {
        m_verdict = m_check->Finish(m_response.strContentType);
        if (!m_verdict.bImage) {
            m_eState = EState::NotATile;
            return;
        }
    }
    if (m_bKeeping && m_pPlaceholders->IsPlaceholder(m_strKept)) {
        m_eState = EState::Placeholder;  // the temporary file goes with m_written
        return;
    }
    if (m_bWholeKept && IsOneColourImage(m_strKept).value_or(false)) {
        m_eState = EState::Blank;
        return;
    }
    if (!m_written->Commit()) {
        m_bOutOfSpace = m_written->IsOutOfSpace();
        m_eState = EState::CannotWrite;
        return;
    }
    m_eState = EState::Saved;
}

CFetchOutcome CTileFileSink::Outcome(const CHttpEnd& end, const std::string& strUrl,
                                     const CHttpOptions& options) const {
    switch (end.eState) {
        case CHttpEnd::EState::OtherScheme:
            return UnsupportedUrl(strUrl);
        case CHttpEnd::EState::Failed:
            return TransferFailure(end, strUrl);
        case CHttpEnd::EState::Done:
            break;
    }
    switch (m_eState) {
        case EState::Status:
            return StatusFailure(m_response, options, strUrl);
        case EState::NotModified: {
            CFetchOutcome outcome;
            outcome.bNotModified = true;
            return Validated(std::move(outcome), m_response);
        }
        case EState::CannotOpen:
            return FileFailure(m_file, true, m_bOutOfSpace);
        case EState::CannotWrite:
            return FileFailure(m_file, false, m_bOutOfSpace);
        case EState::NotATile:
            return NotATile(m_verdict.strReason, m_verdict.bCut);
        case EState::Saved: {
            CFetchOutcome outcome;
            outcome.nBytes = m_nBytes;
            return Validated(std::move(outcome), m_response);
        }
        case EState::Placeholder: {
            CFetchOutcome outcome;
            outcome.bPlaceholder = true;
            return outcome;
        }
        case EState::Blank: {
            CFetchOutcome outcome;
            outcome.bBlank = true;
            return outcome;
        }
        case EState::Waiting:
        case EState::Writing:
            break;
    }
    return TransferFailure(CHttpEnd::Failure("The transfer ended without an answer",
                                             EHttpFailure::Other, m_eState == EState::Writing),
                           strUrl);
}
