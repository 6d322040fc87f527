#pragma once
// A TCP client connection for the time-stamp client: name resolution (IPv4 and IPv6),
// connect, read, write and close, each bounded by a timeout so that a silent or stalled
// partner cannot hang the program.
//
// Every call returns a NetResult code (0 on success). The connection keeps a readable text of
// its last failure (ErrorText), with the system's own text where there is one. The end of
// the data (the partner closed the connection) is a result of its own, kNetClosed, so that a
// reader can tell a complete HTTP/1.0 answer from a broken one.

#include <cstddef>
#include <string>

namespace torvak::platform {

enum NetResult : int {
    kNetOk = 0,
    kNetInvalid = -1,       // a parameter cannot be used (empty host, port not a number)
    kNetHostUnknown = -2,   // the host name could not be resolved
    kNetConnectFailed = -3, // no address of the host accepted the connection
    kNetTimeout = -4,       // the partner did not answer within the timeout
    kNetClosed = -5,        // the partner closed the connection (end of data)
    kNetIoError = -6,       // reading or writing failed
    kNetNotConnected = -7,  // the connection is not open
    kNetTlsError = -8,      // the TLS layer failed (TlsClient.h)
};

// Timeout of connect, of each read and of each write unless the caller chooses another one.
inline constexpr int kNetDefaultTimeoutMs = 30000;

// The fixed text of a code ("connection closed by the partner", ...).
const char* NetResultText(int code);

class NetConnection {
public:
    NetConnection() = default;
    ~NetConnection();
    NetConnection(const NetConnection&) = delete;
    NetConnection& operator=(const NetConnection&) = delete;

    // Resolves host (a DNS name, an IPv4 address or an IPv6 address without brackets) and
    // connects to port (decimal, 1 to 65535), trying every address the resolver gives in its
    // order, each within timeoutMs. The same timeout then bounds each Read and Write.
    int Connect(const std::string& host, const std::string& port, int timeoutMs);

    // Reads at most size bytes, waiting at most the timeout for the first one; done receives
    // the number read (at least 1 on success). kNetClosed when the partner has closed the
    // connection and no data is left.
    int Read(void* buffer, size_t size, size_t& done);

    // Writes all size bytes; each wait for the partner to take more is bounded by the
    // timeout.
    int Write(const void* data, size_t size);

    // Waits until the connection can be read (forWrite false) or written; kNetOk,
    // kNetTimeout or kNetIoError. Used by the TLS layer on top of this connection.
    int Wait(bool forWrite, const char* what);

    void Close();
    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    int TimeoutMs() const { return timeoutMs_; }

    // The text of the last failure (empty before the first one).
    const std::string& ErrorText() const { return error_; }
    // Sets the text of the last failure and returns code (for the TLS layer).
    int Fail(int code, const std::string& text);

private:
    int descriptor_ = -1;
    int timeoutMs_ = kNetDefaultTimeoutMs;
    std::string error_;
};

} // namespace torvak::platform
