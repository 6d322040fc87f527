#pragma once
// The time-stamp client's HTTP/1.0 exchange: one request (POST with a body) to a URL over
// HTTP or HTTPS, directly or through an HTTP proxy (absolute URI for HTTP, a CONNECT tunnel
// for HTTPS), and its answer read in full.
//
// HTTPS trusts the certificates of the client PSE named by the environment variable
// QIMMANIFEST_SSL_PSE, else of the file "./QIMSSL.pse", and always checks that the server
// certificate names the URL's host.
//
// Codes: -1 low memory, 1 URL or credentials not usable, 2 missing host URL or proxy
// credentials, 3 unsupported scheme, 4 network failure (timeouts included), 5 inconsistent
// answer, 6 status other than 200, 7 content type, 9 TLS failure, 10 Base64 failure,
// 11 TLS layer not initialisable. Every failure adds its message to errors.

#include "manifest/SmfUtilError.h"
#include "manifest/SmfUtilSplitURL.h"
#include "platform/NetConnection.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvak {

inline constexpr const char* kSslPseVariable = "QIMMANIFEST_SSL_PSE";
inline constexpr const char* kSslPseDefault = "./QIMSSL.pse";

struct HttpOptions {
    int timeoutMs = platform::kNetDefaultTimeoutMs; // connect, each read, each write
};

// The head of the request: request line with target, the fixed lines, Host (with the port
// when it is not the scheme's default), Accept, Authorization when the URL carries user and
// password, Content-Type, Content-Length and the empty line. 0, or 1 / 10 with the message
// added to errors.
int BuildRequestHead(bool post, const UrlParts& host, bool viaProxy, const char* contentType,
                     size_t bodyLength, const char* expectedType, std::string& head,
                     SmfUtilError& errors);

// Sends the request and reads the answer; response receives its body (status 200 and the
// expected content type, letter case ignored). Returns 0 or one of the codes above.
int HttpExchange(bool post, const char* hostUrl, const char* proxyUrl, const char* contentType,
                 size_t bodyLength, const uint8_t* body, const char* expectedType,
                 std::vector<uint8_t>& response, SmfUtilError& errors,
                 const HttpOptions& options = {});

// Asks the proxy on connection for a tunnel to host and port ("443" when empty) and reads
// its answer, which must be status 200 without a body. 0, 4, 5 or 6.
int ProxyTunnel(platform::NetConnection& connection, const std::string& host,
                const std::string& port, SmfUtilError& errors);

} // namespace torvak
