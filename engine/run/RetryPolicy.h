// When and after how long a failed tile is asked for again: transient failures (no response,
// a body that broke off, 5xx, 429) are retried with exponential back-off and jitter, or after
// the wait the server named in Retry-After; any other failure is final at once.
#pragma once

#include <cstdint>

#include "net/FetchFailure.h"

struct CRetryPolicy {
    uint32_t nRetries = 0;         // further requests after the first; 0: one request per tile
    uint32_t nBaseDelayMs = 1000;  // wait before the first retry, doubled for each next one
    uint32_t nMaxDelayMs = 60000;  // the longest back-off
    uint32_t nMaxRetryAfterMs = 300000;  // a longer Retry-After is shortened to this
};

bool IsTransientFailure(const CFetchFailure& failure);

// The wait before retry number nRetry (1 for the first): the server's Retry-After when it sent
// one, else min(max, base * 2^(nRetry-1)) scaled by dJitter, a number in [0.5, 1].
uint64_t RetryDelayMs(const CRetryPolicy& policy, uint32_t nRetry, int64_t nRetryAfterMs,
                      double dJitter);

// The wait before retry number nRetry after this failure: as above, but never less than the
// floor a server that is overloaded (429, 503) is owed, 100 ms doubled for each next retry,
// whatever the policy's base delay says: "--retry-delay 0" must not hammer such a server.
uint64_t RetryDelayMs(const CRetryPolicy& policy, uint32_t nRetry, const CFetchFailure& failure,
                      double dJitter);

// A jitter factor in [0.5, 1] from the calling thread's own generator.
double RandomJitter();
