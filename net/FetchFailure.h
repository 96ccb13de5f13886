// Why a fetcher's last OpenUrl or SaveToFile failed, in the terms a retry decision needs: the
// kind of failure, the HTTP status and the wait the server asked for.
#pragma once

#include <cstdint>

enum class EFetchFailure {
    None,         // the last call succeeded
    Request,      // no response: resolution, connection, time-out, abort
    Status,       // a response whose status is not 200
    Body,         // the body broke off while it was read, or an image in it ends too soon
    Content,      // a 200 whose body is not an image (empty, a page, an error text)
    File,         // the tile's file could not be written
    Unsupported,  // a URL the session does not fetch, or nothing open to save
};

struct CFetchFailure {
    EFetchFailure eKind = EFetchFailure::None;
    int32_t nStatus = 0;         // with Status: the code, such as 503
    int64_t nRetryAfterMs = -1;  // with Status: the response's Retry-After; -1 without one
    bool bNoSpace = false;       // with File: the file system is full
    // With Status 407 or Request: the proxy wants a user name and password, so every tile
    // through it fails the same way.
    bool bProxyCredentials = false;
};
