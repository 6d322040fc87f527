#pragma once
// Splitting a URL of the time-stamp client into its parts:
//
//   scheme "://" [ user ":" password "@" ] host [ ":" port ] [ path ]
//
// The scheme is the text before "://". In the rest, an '@' before the first '/' (or with no
// '/') starts with user information, which must hold a ':' before the '@'. A ':' before the
// first '/' separates host and port; the path is everything from the first '/' on. A host in
// square brackets is an IPv6 address: its colons belong to it, and the brackets are not part
// of the host.
//
// The password never reaches the trace: the exit trace shows the URL rebuilt without user
// and password and the password only by its length, and a URL that cannot be split appears
// in messages with its user information masked.

#include "manifest/SmfUtilError.h"

#include <optional>
#include <string>

namespace torvak {

struct UrlParts {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::optional<std::string> path;
    // scheme "://" host [":" port] path, without user and password (an IPv6 host in
    // brackets).
    std::string rebuilt;
};

// Splits url into parts. 0, or 1 with the message added to errors: a null URL, a URL without
// "://", user information without ':' before the '@', brackets without an IPv6 address
// (no ':' in them, no ']'), anything but ':' after the ']'.
int SmfUtilSplitURL(const char* url, UrlParts& parts, SmfUtilError& errors);

// url with the user information (everything between "://" and the '@' that ends it) replaced
// by "<user/password hidden>", for messages and traces of URLs that could not be split.
std::string MaskUrlCredentials(const std::string& url);

// host as it appears in a URL or a Host line: in brackets when it is an IPv6 address.
std::string UrlHostText(const std::string& host);

} // namespace torvak
