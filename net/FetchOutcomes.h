// The fetchers' failures as outcomes, each with its lines in the calling thread's log: the one
// wording of a failed fetch for the tile fetcher and the one-call-at-a-time adapter alike.
// Called on the worker's thread, whose log it is.
#pragma once

#include <filesystem>
#include <string>

#include "http/HttpBodySink.h"
#include "net/TileFetcher.h"

CFetchOutcome FetchFailure(EFetchFailure eKind, std::string strReason);

// A transfer that failed: before the final response (Request) or in its body (Body).
CFetchOutcome TransferFailure(const CHttpEnd& end, const std::string& strUrl);

// A URL of another scheme than http and https.
CFetchOutcome UnsupportedUrl(const std::string& strUrl);

// A final response whose status is not 200 (nor a conditional request's 304) to a request of
// strUrl sent as the options say (whose proxy a 407 is about).
CFetchOutcome StatusFailure(const CHttpResponse& response, const CHttpOptions& options,
                            const std::string& strUrl);

// The file could not be opened (bOpen) or written; a full disk is told apart.
CFetchOutcome FileFailure(const std::filesystem::path& file, bool bOpen, bool bOutOfSpace);

// A 200 body that is not a whole image; bCut: one that ends too soon.
CFetchOutcome NotATile(const std::string& strReason, bool bCut);

// A saved (or not modified) outcome with the response's validators.
CFetchOutcome Validated(CFetchOutcome outcome, const CHttpResponse& response);
