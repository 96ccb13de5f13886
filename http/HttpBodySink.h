// Where a transfer puts what it receives: the final response's head and its body, handed over
// by the client's transfer thread as the bytes arrive, so that they are copied once, from
// libcurl's buffer to where they belong. Implemented by the users of the HTTP session (a tile's
// file, a body in memory); every call comes on the transfer thread, none after OnEnd.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "http/HttpException.h"
#include "http/HttpResponseHead.h"

class IHttpBodySink {
public:
    virtual ~IHttpBodySink() = default;

    // The final response's head; false declines its body, which is then read and dropped while
    // it is short (the connection stays usable), the transfer ending otherwise.
    virtual bool OnResponse(const CHttpResponse& response) = 0;

    // The next piece of an accepted body; false ends the transfer: the sink has its own reason.
    virtual bool OnBody(const char* data, size_t size) = 0;

    // The transfer is over: bWhole when the whole body of an accepted response arrived. Called
    // once, and only after OnResponse accepted a body.
    virtual void OnEnd(bool bWhole) = 0;
};

// How a GET ended, for the thread that asked for it.
struct CHttpEnd {
    enum class EState {
        Done,         // the exchange is through; what came of it is the sink's to say
        OtherScheme,  // not an http or https URL: nothing was sent
        Failed,       // no final response, or its body broke off (strFailure says why)
    };
    EState eState = EState::Done;
    std::string strFailure;
    EHttpFailure eFailure = EHttpFailure::Other;
    bool bResponded = false;  // the sink got the final response's head

    bool Failed() const { return eState == EState::Failed; }

    static CHttpEnd Failure(std::string strWhy, EHttpFailure eWhy = EHttpFailure::Other,
                            bool bAfterResponse = false) {
        CHttpEnd end;
        end.eState = EState::Failed;
        end.strFailure = std::move(strWhy);
        end.eFailure = eWhy;
        end.bResponded = bAfterResponse;
        return end;
    }
    static CHttpEnd OfState(EState eState) {
        CHttpEnd end;
        end.eState = eState;
        return end;
    }
};
