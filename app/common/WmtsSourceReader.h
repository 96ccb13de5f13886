// Reads a WMTS server's capabilities over HTTP and chooses the run's source from them: the
// window and the command take a WMTS layer the same way.
#pragma once

#include <string>

#include "engine/hosts/WmtsSource.h"
#include "http/HttpHeaderLines.h"
#include "http/HttpOptions.h"
#include "platform/Result.h"

// The source, or why there is none: the capabilities could not be fetched or read ("the
// capabilities at URL: status 404"), or the choice does not fit them.
CResult<CWmtsSource> ReadWmtsSource(const std::string& strCapabilitiesUrl,
                                    const CWmtsChoice& choice, const CHttpOptions& http,
                                    const CHttpHeaderLines& headers);

// "layer L, style S, format F, matrix set M (zooms a to b)", for the dry run and the log.
std::string WmtsSourceText(const CWmtsSource& source);
