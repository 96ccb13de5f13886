// URLs and request headers as they may be shown: in logs and in the failed-tile list, which sit in
// the save folder that people copy and share. A template's own query values (an API key, a token)
// are secrets; the values it fills in per tile are not, and a retry rebuilds every URL from the
// real template, so nothing needed is lost by masking.
#pragma once

#include <string>
#include <string_view>

// The URL with each query value that the template writes literally replaced by "***"
// ("key=abc&x=5" with the template "key=abc&x={x}" gives "key=***&x=5"). Values the template
// fills from a placeholder stay. With an empty template every query value is masked, for
// callers that do not know which template the URL came from.
std::string MaskQueryValues(std::string_view url, std::string_view urlTemplate);

// The one way a URL the user wrote (a proxy, a template, a tile's URL) is shown in a message, a
// list or a log: the password of its user:password@ masked ("http://ann:***@proxy:3128"), a lone
// user name too (it is a token as often as a name), and its query as MaskQueryValues masks it.
// A URL without "://" is read from its authority on, as an environment's proxy may be written
// ("ann:secret@proxy:3128").
std::string MaskUrl(std::string_view url, std::string_view urlTemplate = {});

// A text that may hold URLs (a library's failure message quoting one) with the credentials of
// each "scheme://user:password@" masked as MaskUrl masks them; the rest as it is.
std::string MaskCredentials(std::string_view text);

// A request header line as it may be shown: its name, then "***" for its value ("X-Api-Key: ***"),
// as a header carries keys and tokens as often as a query does. Text without a colon is all
// masked.
std::string MaskHeaderValue(std::string_view line);
