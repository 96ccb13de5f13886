// A value, or the reason there is none in a few words a user can act on: the one way code below
// the front ends reports a failure that its caller decides about.
#pragma once

#include <optional>
#include <string>
#include <utility>

// What a caller may decide on beside the reason: callers test the kind, never the words.
enum class EFailure {
    Other,
    TooLarge,     // valid, but past a limit the system keeps (a run of too many tiles)
    Interrupted,  // a stop was asked for before the work could end
};

template <class T>
class CResult {
public:
    CResult(T value) : m_value(std::move(value)) {}

    static CResult Failure(std::string strReason, EFailure eKind = EFailure::Other) {
        CResult result;
        result.m_strReason = std::move(strReason);
        result.m_eKind = eKind;
        return result;
    }

    bool Ok() const { return m_value.has_value(); }
    explicit operator bool() const { return Ok(); }

    const T& Value() const { return *m_value; }
    T& Value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }

    // Empty when Ok().
    const std::string& Reason() const { return m_strReason; }
    // Other when Ok().
    EFailure Kind() const { return m_eKind; }

private:
    CResult() = default;

    std::optional<T> m_value;
    std::string m_strReason;
    EFailure m_eKind = EFailure::Other;
};

// The outcome of an operation that gives nothing back but may fail.
struct COk {};
using CStatus = CResult<COk>;
