// The HTTP/1.0 exchange of the time-stamp client. The request head is built in one piece and
// sent, then the body; the answer is read in blocks of 8192 bytes until the partner closes
// the connection (or, for a proxy's answer to CONNECT, until its head is complete).

#include "manifest/HttpExchange.h"

#include "manifest/HttpResponseReader.h"
#include "manifest/ManifestTrace.h"
#include "platform/Process.h"
#include "platform/TlsClient.h"

#include <cstring>

namespace torvak {

namespace {

constexpr size_t kReadBlock = 8192;

// Compares two strings, folding only the ASCII letters A to Z to lower case; strings of different
// length never match, so "HTTPS" matches "https" but "https " does not.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Adding 32 turns an ASCII capital into its small letter, e.g. 'H' (72) into 'h' (104);
        // every other byte, non-ASCII ones included, is compared unchanged.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Accepts the text only when every byte lies in the printable range 0x20 to 0x7E and none is '@';
// an empty string passes.
bool PlainAsciiWithoutAt(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7E || static_cast<unsigned char>(c) < 0x20 ||
            c == '@')
            return false;
    return true;
}

// Base64 with '=' padding, used for the Basic credentials "user:password". Each full group of
// three bytes gives four characters, and the tail is handled after the loop.
std::string Base64(const std::string& text) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Runs while at least three bytes remain. For "user:pw" (7 bytes) it encodes bytes 0 to 5 as 8
    // characters and stops with i at 6.
    for (; i + 2 < text.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left gives two characters and "==", so the 7-byte example ends with 12 characters.
    // Two bytes left give three characters and one '='. No bytes left adds no padding.
    if (i + 1 == text.size()) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The head as the trace may show it: the Authorization value hidden.
std::string HeadForTrace(const std::string& head) {
    // Replaces the Base64 credentials up to the line's CR LF with "<hidden>", so the traced head
    // never shows them. A head without this line is returned unchanged.
    const std::string marker = "Authorization: Basic ";
    const size_t start = head.find(marker);
    if (start == std::string::npos)
        return head;
    const size_t end = head.find("\r\n", start);
    return head.substr(0, start + marker.size()) + "<hidden>" + head.substr(end);
}

// Either the raw connection or the TLS session on it; formats the messages with the name of
// the layer that failed.
struct Channel {
    // The connection is owned by the caller and outlives the channel.
    platform::NetConnection& connection;
    // Null means plain data on the connection. It is set only after the TLS handshake has started,
    // so the CONNECT exchange with a proxy goes over the raw connection.
    platform::TlsSession* tls = nullptr;

    // Writes all of data through the active layer, and what names the part ("header", "body") in
    // the message. Returns 9 for a TLS failure and 4 for a network failure, the codes HttpExchange
    // reports.
    int Write(const std::string& what, const void* data, size_t size, SmfUtilError& errors) {
        if (tls != nullptr) {
            const int rc = tls->Write(data, size);
            if (rc != 0) {
                errors.Add("Writing %s failed: QimSSLWrite(%zu) == %d (%s)", what.c_str(), size, rc,
                           tls->ErrorText().c_str());
                return 9;
            }
            return 0;
        }
        const int rc = connection.Write(data, size);
        if (rc != 0) {
            errors.Add("Writing %s failed: NiRawWrite(%zu) == %d (%s)", what.c_str(), size, rc,
                       connection.ErrorText().c_str());
            return 4;
        }
        return 0;
    }

    // Reads at most size bytes and sets done to the count read. The return code goes to
    // ReadResponse unchanged, where platform::kNetClosed marks the partner's close.
    int Read(void* buffer, size_t size, size_t& done) {
        return tls != nullptr ? tls->Read(buffer, size, done) : connection.Read(buffer, size, done);
    }

    const std::string& ErrorText() const {
        return tls != nullptr ? tls->ErrorText() : connection.ErrorText();
    }
};

// Reads an answer through channel into reader. 0, or the failure code with its message.
int ReadResponse(Channel& channel, HttpResponseReader& reader, SmfUtilError& errors) {
    // One buffer is reused for every read; each filled part is handed to the reader, which copies
    // what it keeps.
    std::vector<uint8_t> block(kReadBlock);
    for (;;) {
        size_t done = 0;
        const int rc = channel.Read(block.data(), block.size(), done);
        HttpResponseReader::Progress progress;
        // The close ends the answer. Finish checks that the head was complete and the body matches
        // Content-Length, then checks the status.
        if (rc == platform::kNetClosed) {
            progress = reader.Finish();
        } else if (rc != 0) {
            // The code tells which layer failed: 9 for TLS, 4 for the network connection.
            if (channel.tls != nullptr) {
                errors.Add("Reading of data from partner failed: QimSSLRead() == %d (%s)", rc,
                           channel.ErrorText().c_str());
                return 9;
            }
            errors.Add("Reading of data from partner failed: NiRawRead() == %d (%s)", rc,
                       channel.ErrorText().c_str());
            return 4;
        } else {
            progress = reader.Feed(block.data(), done);
        }
        // The reader's own failure code and message are passed on. A reader that expects no body
        // reports Complete as soon as its head ends, so a tunnel answer is read without waiting
        // for the close.
        if (progress == HttpResponseReader::Progress::Failed) {
            errors.Add("%s", reader.Error().c_str());
            return reader.Code();
        }
        if (progress == HttpResponseReader::Progress::Complete)
            return 0;
    }
}

} // namespace

int BuildRequestHead(bool post, const UrlParts& host, bool viaProxy, const char* contentType,
                     size_t bodyLength, const char* expectedType, std::string& head,
                     SmfUtilError& errors) {
    // A missing scheme counts as not HTTPS.
    const bool tls = EqualIgnoringCase(host.scheme.value_or(""), "https");
    std::string target;
    // Through a proxy, plain HTTP asks for the full URL as target. HTTPS runs through a CONNECT
    // tunnel to the host itself, so it asks for the path only, as a direct request does.
    if (viaProxy && !tls)
        target = host.rebuilt;
    else
        target = host.path.value_or("/"); // no path: the root
    head = std::string(post ? "POST" : "GET") + " " + target +
           " HTTP/1.0\r\nUser-Agent: QIM\r\nAccept-Encoding: \r\n";
    std::string hostLine = UrlHostText(host.host.value_or(""));
    // The port is written only when it differs from the scheme's default: https with port "8443"
    // gives "Host: name:8443", while https with "443" gives "Host: name".
    if (host.port && *host.port != (tls ? "443" : "80"))
        hostLine += ":" + *host.port;
    head += "Host: " + hostLine + "\r\n";
    head += std::string("Accept: ") + expectedType + "\r\n";
    // Authorization is added only when the URL carries both a user and a password; one without the
    // other adds nothing.
    if (host.user && host.password) {
        if (!PlainAsciiWithoutAt(*host.user) || !PlainAsciiWithoutAt(*host.password)) {
            errors.Add("URL includes username/password which leave the pure ASCII character set. "
                       "This simple HTTP client code cannot handle such complex stuff. Contact "
                       "the server administrator and let her give you username and password in "
                       "ASCII only.");
            return 1;
        }
        // The Basic credentials are user and password joined by ':' and then Base64-encoded.
        head += "Authorization: Basic " + Base64(*host.user + ":" + *host.password) + "\r\n";
    }
    // Only POST carries a body, so only POST gets Content-Type and Content-Length; a GET ignores
    // contentType and bodyLength.
    if (post) {
        head += std::string("Content-Type: ") + contentType + "\r\n";
        head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    }
    // The empty line ends the head; the body is written separately after it.
    head += "\r\n";
    return 0;
}

int ProxyTunnel(platform::NetConnection& connection, const std::string& host,
                const std::string& port, SmfUtilError& errors) {
    // The tunnel target is the host with its port, or "443" when none is given; the request has no
    // further header lines.
    const std::string request = "CONNECT " + UrlHostText(host) + ":" +
                                (port.empty() ? std::string("443") : port) + " HTTP/1.0\r\n\r\n";
    MANIFEST_TRACE(3, "Proxy request: %s", request.c_str());
    const int rc = connection.Write(request.data(), request.size());
    if (rc != 0) {
        errors.Add("Writing proxy request failed: NiRawWrite(%zu) == %d (%s)", request.size(), rc,
                   connection.ErrorText().c_str());
        return 4;
    }
    Channel channel{connection};
    // false: the answer to CONNECT must end at its head, and ReadResponse returns as soon as the
    // head is complete, so the connection stays open for the TLS handshake.
    HttpResponseReader reader(false);
    return ReadResponse(channel, reader, errors);
}

namespace {

struct ExchangeInput {
    bool post;
    const char* contentType;
    size_t bodyLength;
    const uint8_t* body;
    const char* expectedType;
};

// The order of the steps matters. Both URLs are checked and the head is built before any network
// work, so bad input fails without a connection. Then come the TLS layer, the connection, the
// optional tunnel, the handshake, the request and the answer.
int Exchange(const ExchangeInput& in, const char* hostUrl, const char* proxyUrl,
             std::vector<uint8_t>& response, SmfUtilError& errors, const HttpOptions& options) {
    if (hostUrl == nullptr) {
        errors.Add("API usage error: URL for host not given");
        return 2;
    }
    UrlParts host;
    if (SmfUtilSplitURL(hostUrl, host, errors) != 0)
        return 1;
    // Only http and https are accepted for the host, letter case ignored.
    const bool tls = EqualIgnoringCase(*host.scheme, "https");
    if (!tls && !EqualIgnoringCase(*host.scheme, "http")) {
        errors.Add("Host-URL \"%s\" specifies an unsupported scheme \"%s\"", host.rebuilt.c_str(),
                   host.scheme->c_str());
        return 3;
    }
    UrlParts proxy;
    // A null or empty proxy URL means a direct connection.
    const bool viaProxy = proxyUrl != nullptr && proxyUrl[0] != '\0';
    if (viaProxy) {
        if (SmfUtilSplitURL(proxyUrl, proxy, errors) != 0)
            return 1;
        if (!EqualIgnoringCase(*proxy.scheme, "http")) {
            errors.Add("Proxy-URL \"%s\" specifies an unsupported scheme \"%s\"",
                       proxy.rebuilt.c_str(), proxy.scheme->c_str());
            return 3;
        }
        // Credentials in the proxy URL are refused with code 2, because no proxy credentials are
        // ever sent.
        if (proxy.user || proxy.password) {
            errors.Add("Proxy URL \"%s\" specifies user/password; this code does not support "
                       "proxy authentication",
                       proxy.rebuilt.c_str());
            return 2;
        }
    }
    // The head is built now, so an error in the credentials ends the call before the TLS layer or
    // the connection is set up.
    std::string head;
    const int built = BuildRequestHead(in.post, host, viaProxy, in.contentType, in.bodyLength,
                                       in.expectedType, head, errors);
    if (built != 0)
        return built;

    // The network interface needs no set-up of its own on this system ("NiInit").
    platform::TlsClientContext tlsLayer;
    if (tls) {
        std::string pse;
        // The PSE named by the environment wins; otherwise the default file in the working
        // directory is used.
        if (!platform::GetEnvironment(kSslPseVariable, pse))
            pse = kSslPseDefault;
        MANIFEST_TRACE(2, "SSL client PSE \"%s\"", pse.c_str());
        const int rc = tlsLayer.Init(pse);
        if (rc != 0) {
            errors.Add("Error in SSL initialization: QimSSLInit() == %d (%s)", rc,
                       tlsLayer.ErrorText().c_str());
            // A failure of the TLS layer itself maps to 11, and any other initialisation failure
            // to 9.
            return rc == platform::kTlsLayerFailed ? 11 : 9;
        }
    }

    const UrlParts& peer = viaProxy ? proxy : host;
    const std::string peerHost = peer.host.value_or("");
    // The connection goes to the proxy when one is given, else to the host. Without an explicit
    // port it uses 80 for a proxy and for plain HTTP, and 443 only for direct HTTPS.
    const std::string peerPort = peer.port ? *peer.port : (viaProxy || !tls ? "80" : "443");
    platform::NetConnection connection;
    int rc = connection.Connect(peerHost, peerPort, options.timeoutMs);
    if (rc != 0) {
        errors.Add("Connection to host/proxy failed: NiRawHandle(\"%s\",%s) == %d (%s)",
                   peerHost.c_str(), peerPort.c_str(), rc, connection.ErrorText().c_str());
        return 4;
    }
    MANIFEST_TRACE(2, "Connected to host/proxy \"%s\"", peer.rebuilt.c_str());

    platform::TlsSession session;
    Channel channel{connection};
    if (tls) {
        // The session is bound to the connection before the tunnel is opened, but nothing is sent
        // over TLS until Start.
        rc = session.Create(tlsLayer);
        if (rc != 0) {
            errors.Add("Error in SSL session initialization: QimSSLSessionInit() == %d (%s)", rc,
                       session.ErrorText().c_str());
            return 9;
        }
        rc = session.Attach(connection);
        if (rc != 0) {
            errors.Add("Error in SSL: QimSSLSetNiHdl() == %d (%s)", rc,
                       session.ErrorText().c_str());
            return 9;
        }
        // The CONNECT request and its answer travel in clear over the raw connection before the
        // handshake, so the handshake then runs through the tunnel to the host.
        if (viaProxy) {
            rc = ProxyTunnel(connection, *host.host, host.port.value_or("443"), errors);
            if (rc != 0)
                return rc;
        }
        // The host name is set before Start; per the header, this is the name the server
        // certificate is checked against.
        rc = session.SetTargetHost(*host.host);
        if (rc != 0) {
            errors.Add("Error in SSL: QimSSLSetTargetHostname(%s) == %d (%s)", host.host->c_str(),
                       rc, session.ErrorText().c_str());
            return 9;
        }
        rc = session.Start();
        if (rc != 0) {
            errors.Add("Error in SSL: QimSSLSessionStart() == %d (%s)", rc,
                       session.ErrorText().c_str());
            return 9;
        }
        MANIFEST_TRACE(2, "SSL session with \"%s\": %s", host.host->c_str(),
                       session.Description().c_str());
        // From here on every write and read goes through the TLS session.
        channel.tls = &session;
    }

    MANIFEST_TRACE(3, "Request header:\n%s", HeadForTrace(head).c_str());
    rc = channel.Write("header", head.data(), head.size(), errors);
    // The body follows the head only when there is one. A failed head write skips the body, and
    // its code is returned.
    if (rc == 0 && in.bodyLength > 0)
        rc = channel.Write("body", in.body, in.bodyLength, errors);
    if (rc != 0)
        return rc;

    // true: the answer's body is collected until the partner closes the connection.
    HttpResponseReader reader(true);
    rc = ReadResponse(channel, reader, errors);
    if (rc != 0)
        return rc;
    // Only a status of 200 gets here, since the reader has already checked it. The content type
    // must then be present and equal to expectedType, letter case ignored, or the call returns 7.
    if (!reader.ContentType()) {
        errors.Add("Server response does not specify content type, but \"%s\" is expected to be "
                   "found",
                   in.expectedType);
        return 7;
    }
    if (!EqualIgnoringCase(*reader.ContentType(), in.expectedType)) {
        errors.Add("Server response specifies content type in header as \"%s\", but \"%s\" is "
                   "expected to be found",
                   reader.ContentType()->c_str(), in.expectedType);
        return 7;
    }
    response = reader.TakeBody();
    MANIFEST_TRACE(2, "Read proper response of %zu bytes", response.size());
    return 0;
}

} // namespace

int HttpExchange(bool post, const char* hostUrl, const char* proxyUrl, const char* contentType,
                 size_t bodyLength, const uint8_t* body, const char* expectedType,
                 std::vector<uint8_t>& response, SmfUtilError& errors, const HttpOptions& options) {
    // Cleared first, so a failed exchange leaves response empty and a successful one holds only
    // this answer's body.
    response.clear();
    // The session, the connection and the TLS layer are closed by their destructors on
    // every path.
    return Exchange({post, contentType, bodyLength, body, expectedType}, hostUrl, proxyUrl,
                    response, errors, options);
}

} // namespace torvak
