/*
 * Splits a URL into optional parts by plain searches for "://", '@', ':', '/' and brackets, with
 * no check of the parts' contents. Parsing failures add one message, already masked, to the
 * caller's SmfUtilError and return 1. MaskUrlCredentials hides user information in those messages
 * and in other traces. UrlHostText re-brackets IPv6 hosts when the URL is rebuilt for the exit
 * trace.
 */
#include "manifest/SmfUtilSplitURL.h"

#include "manifest/ManifestTrace.h"

namespace torvak {

namespace {

constexpr const char* kSeparator = "://";

std::string Show(const std::optional<std::string>& part) {
    return part ? "\"" + *part + "\"" : "<NULL>";
}

} // namespace

std::string MaskUrlCredentials(const std::string& url) {
    const size_t separator = url.find(kSeparator);
    // Without "://" the user information is searched from the start of the text.
    const size_t start = separator == std::string::npos ? 0 : separator + 3;
    const size_t slash = url.find('/', start);
    const size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + "<user/password hidden>" + url.substr(at);
}

std::string UrlHostText(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int SmfUtilSplitURL(const char* url, UrlParts& parts, SmfUtilError& errors) {
    MANIFEST_TRACE(2, "Entering function \"%s\"", "SmfUtilSplitURL");
    // Resets every part first, so a failed call leaves no parts from an earlier one.
    parts = UrlParts{};
    if (url == nullptr) {
        errors.Add("URL with value <NULL> is not permitted");
        return 1;
    }
    const std::string text = url;
    const size_t separator = text.find(kSeparator);
    if (separator == std::string::npos) {
        const std::string message =
            "URL \"" + MaskUrlCredentials(text) + "\" does not have scheme/host separator (://)";
        errors.AddMasked(message, message);
        return 1;
    }
    parts.scheme = text.substr(0, separator);
    std::string rest = text.substr(separator + 3);

    size_t slash = rest.find('/');
    const size_t at = rest.find('@');
    // An '@' after the first '/' belongs to the path and is not user information.
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        const size_t colon = rest.find(':');
        // The first ':' of rest must come before the '@'. The user therefore has no ':', while the
        // password keeps any further ':' but no '@'.
        if (colon == std::string::npos || colon > at) {
            const std::string message =
                "URL \"" + MaskUrlCredentials(text) +
                "\" contains @-sign to indicate user-password-embedding, but does not have "
                ":-sign to separate them";
            errors.AddMasked(message, message);
            return 1;
        }
        parts.user = rest.substr(0, colon);
        parts.password = rest.substr(colon + 1, at - colon - 1);
        rest.erase(0, at + 1);
        slash = rest.find('/');
    }

    // The host ends at the first ':' before the first '/'; an IPv6 address in brackets keeps
    // its colons.
    const std::string hostAndPort = rest.substr(0, slash);
    size_t colon = hostAndPort.find(':');
    if (!hostAndPort.empty() && hostAndPort[0] == '[') {
        const size_t close = hostAndPort.find(']');
        if (close == std::string::npos) {
            const std::string message =
                "URL \"" + MaskUrlCredentials(text) + "\" has an IPv6 address without ']'";
            errors.AddMasked(message, message);
            return 1;
        }
        // npos is greater than any index, so a bracket with no ':' at all fails here as well.
        if (hostAndPort.find(':') > close) {
            const std::string message =
                "URL \"" + MaskUrlCredentials(text) + "\" has no IPv6 address in its brackets";
            errors.AddMasked(message, message);
            return 1;
        }
        if (close + 1 < hostAndPort.size() && hostAndPort[close + 1] != ':') {
            const std::string message = "URL \"" + MaskUrlCredentials(text) +
                                        "\" has characters between the IPv6 address and the port";
            errors.AddMasked(message, message);
            return 1;
        }
        parts.host = hostAndPort.substr(1, close - 1);
        // The port starts after "]:". Example: "[::1]:8080" gives host "::1" and port "8080",
        // "[::1]" gives no port, and "[::1]:" gives an empty port.
        colon = close + 1 < hostAndPort.size() ? close + 1 : std::string::npos;
    } else {
        parts.host = hostAndPort.substr(0, colon);
    }
    if (colon != std::string::npos)
        parts.port = hostAndPort.substr(colon + 1);
    if (slash != std::string::npos)
        parts.path = rest.substr(slash);

    parts.rebuilt = *parts.scheme + kSeparator + UrlHostText(*parts.host) +
                    (parts.port ? ":" + *parts.port : "") + parts.path.value_or("");
    // The user name appears in quotes here, while the password is shown only by its length.
    MANIFEST_TRACE(
        2,
        "Exiting function \"%s\" with return code 0: URL \"%s\"%s; scheme %s, user %s, "
        "password %s, host %s, port %s, path %s",
        "SmfUtilSplitURL", parts.rebuilt.c_str(), parts.user ? " [user/password hidden]" : "",
        Show(parts.scheme).c_str(), Show(parts.user).c_str(),
        parts.password ? ("of " + std::to_string(parts.password->size()) + " characters").c_str()
                       : "<NULL>",
        Show(parts.host).c_str(), Show(parts.port).c_str(), Show(parts.path).c_str());
    return 0;
}

} // namespace torvak
