// How an HTTP client's requests go out: a plain value given to each session, so that sessions
// with different settings can live side by side. A leaf: it depends on nothing of the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

struct CHttpOptions {
    // The User-Agent sent; empty, or text UserAgentRefusal refuses (a control character could
    // add request headers), sends the executable's file name without its extension.
    std::string strUserAgent;

    // A PEM file whose certificate authorities are trusted as well as the system's; empty trusts
    // only the system's. A file that cannot be read fails every https request (IsCertificateFile
    // tells beforehand).
    std::string strCaFile;

    // Every host is connected to this "address:port" while URLs and Host headers stay as built
    // (a local mirror); empty connects to the URL's own host.
    std::string strConnectTo;

    // The proxy every request goes through: "http://[user:password@]host[:port]" (or https://,
    // ProxyRefusal tells beforehand); empty: the one the environment names (http_proxy,
    // https_proxy, no_proxy), if any. no_proxy applies to both.
    std::string strProxy;

    // At most this many connections to one host at a time; 0: as many as requests are out at
    // once over HTTP/1.1, and one over HTTP/2, whose requests share it as streams.
    uint32_t nMaxConnectionsPerHost = 0;

    // A request fails when no byte arrives for this long once it has been sent.
    uint32_t dwIdleTimeoutMs = 30000;

    // Whether requests reuse open connections. Off, every request opens a
    // connection of its own and closes it afterwards (for measurements).
    bool bConnectionReuse = true;

    // Whether a tile fetcher saves any 200 body as the tile. Off, only a whole PNG, JPEG, WebP
    // or GIF is saved: servers send error pages with status 200 too. On for servers whose
    // tiles come in another format. The session itself does not read it.
    bool bAcceptAnyBody = false;

    bool operator==(const CHttpOptions&) const = default;
};

// Why this text cannot be sent as a User-Agent, in a few words ("control characters are not
// allowed"); fine when it can: printable ASCII, at most 512 characters. The one rule for the
// settings file, the command line and the session itself.
CStatus UserAgentRefusal(std::string_view agent);

// Why this text cannot be a proxy address, in a few words; fine when it can: an http:// or
// https:// URL of a host with an optional port and user:password, and no path beyond "/".
CStatus ProxyRefusal(std::string_view proxy);

// Why a request through a proxy ended with status 407, for failure reasons and the logs.
inline constexpr std::string_view kProxyWantsCredentials =
    "the proxy wants credentials: give them in the proxy address, "
    "http://user:password@host:port";
// The same when the address gave credentials: asking for them again would mislead.
inline constexpr std::string_view kProxyRefusedCredentials =
    "the proxy refused the credentials of its address: check the user name and password in "
    "http://user:password@host:port";

// The 407 reason for a request sent through this proxy address (the options' strProxy, else
// EnvironmentProxy of the URL's scheme): whether it gave credentials decides which.
std::string_view ProxyCredentialsReason(std::string_view proxy);

// The same for a request of url sent as the options say.
std::string_view ProxyCredentialsReasonFor(const CHttpOptions& options, std::string_view url);

// A proxy variable of the environment that libcurl reads when the options name no proxy.
struct CProxyVariable {
    std::string strName;  // "https_proxy"
    std::string strValue;
};

// The proxy variables that are set and not empty, in the order they are looked at:
// http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY. None when no_proxy
// is "*", which passes every host by the proxy.
std::vector<CProxyVariable> EnvironmentProxies();

// The environment's proxy for a request of this scheme ("http", "https"); empty for none.
std::string EnvironmentProxy(std::string_view scheme);

// ProxyRefusal for a value of the environment, where a proxy without a scheme is read as
// http://, as libcurl reads it there.
CStatus EnvironmentProxyRefusal(std::string_view proxy);

// Whether the file reads as PEM text holding at least one certificate.
bool IsCertificateFile(const std::string& path);
