/*
 * Turns a failed fetch into the wait before its next request. The wait is an exponential back-off
 * scaled by jitter, raised to any Retry-After the server sent (capped by the policy). For 429 and
 * 503 it is also raised to an overload floor that ignores the policy. Everything here depends only
 * on its arguments, except RandomJitter, whose generator belongs to the calling thread.
 */
#include "engine/run/RetryPolicy.h"

#include <algorithm>
#include <random>

namespace {

constexpr uint64_t kOverloadFloorMs = 100;
constexpr uint64_t kOverloadFloorCapMs = 60000;

// Unjittered, so that the floor holds as stated.
uint64_t OverloadFloorMs(const CFetchFailure& failure, uint32_t nRetry) {
    if (failure.eKind != EFetchFailure::Status ||
        (failure.nStatus != 429 && failure.nStatus != 503)) {
        return 0;
    }
    uint64_t nFloorMs = kOverloadFloorMs;
    // Doubling stops once the floor reaches the cap. nRetry 1 gives 100 and nRetry 3 gives 400. By
    // nRetry 11 the floor has passed 60000, so it is cut to 60000.
    for (uint32_t i = 1; i < nRetry && nFloorMs < kOverloadFloorCapMs; ++i) {
        nFloorMs *= 2;
    }
    return std::min(nFloorMs, kOverloadFloorCapMs);
}

uint64_t BackoffMs(const CRetryPolicy& policy, uint32_t nRetry, double dJitter) {
    uint64_t nDelayMs = policy.nBaseDelayMs;
    // nRetry 0 is treated like 1. A base of 0 stays 0 and would never end the loop by size, hence
    // the nDelayMs > 0 test. With base 1000, max 60000 and nRetry 3, this gives 4000.
    for (uint32_t i = 1; i < nRetry && nDelayMs > 0 && nDelayMs < policy.nMaxDelayMs; ++i) {
        nDelayMs *= 2;
    }
    nDelayMs = std::min<uint64_t>(nDelayMs, policy.nMaxDelayMs);
    // The jitter applies after the cap, so the longest back-off can shrink to half. 4000 with a
    // jitter of 0.75 gives 3000.
    return static_cast<uint64_t>(static_cast<double>(nDelayMs) * std::clamp(dJitter, 0.5, 1.0));
}

}  // namespace

bool IsTransientFailure(const CFetchFailure& failure) {
    switch (failure.eKind) {
        case EFetchFailure::Request:
        case EFetchFailure::Body:
            return true;
        case EFetchFailure::Status:
            // 429 and every 5xx are retried. Any other status, such as 404, is final at once.
            return failure.nStatus == 429 || (failure.nStatus >= 500 && failure.nStatus <= 599);
        case EFetchFailure::None:
        case EFetchFailure::Content:
        case EFetchFailure::File:
        case EFetchFailure::Unsupported:
            return false;
    }
    // Reached only for a value outside the enumerators above; it is treated as final.
    return false;
}

// A Retry-After only ever lengthens the wait: "Retry-After: 0" from a server that keeps failing
// would otherwise have every retry sent at once.
uint64_t RetryDelayMs(const CRetryPolicy& policy, uint32_t nRetry, int64_t nRetryAfterMs,
                      double dJitter) {
    const uint64_t nBackoffMs = BackoffMs(policy, nRetry, dJitter);
    // A negative value means the server named no wait; FetchOnce records -1 when no fetcher could
    // be made. Retry-After 0 with a back-off of 3000 gives 3000. A Retry-After of 400000 is cut to
    // 300000.
    if (nRetryAfterMs >= 0) {
        const uint64_t nAskedMs =
            std::min<uint64_t>(static_cast<uint64_t>(nRetryAfterMs), policy.nMaxRetryAfterMs);
        return std::max(nAskedMs, nBackoffMs);
    }
    return nBackoffMs;
}

uint64_t RetryDelayMs(const CRetryPolicy& policy, uint32_t nRetry, const CFetchFailure& failure,
                      double dJitter) {
    // For any failure other than 429 or 503 the floor is 0, so the policy's delay stands alone.
    return std::max(RetryDelayMs(policy, nRetry, failure.nRetryAfterMs, dJitter),
                    OverloadFloorMs(failure, nRetry));
}

double RandomJitter() {
    // Each thread seeds its own generator once, so no lock is shared between workers.
    thread_local std::mt19937 s_generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.5, 1.0)(s_generator);
}
