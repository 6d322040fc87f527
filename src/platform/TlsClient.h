#pragma once
// TLS client sessions over a NetConnection, for the time-stamp client's HTTPS requests.
//
// TlsClientContext is the TLS layer set up once per exchange with a client key store (PSE):
// every certificate in it is a trust anchor for the server's certificate. A TlsSession is one
// client session on one connection. The server certificate is always checked: its chain must
// end at an anchor, and it must name the target host (a DNS name, or an IP address for an
// address URL); the host name is also sent as SNI when it is a DNS name. TLS 1.2 is the
// oldest version accepted.
//
// Calls return 0 or a NetResult code (kNetTlsError for the TLS layer's own failures,
// kNetTimeout, kNetClosed, kNetIoError from the connection) and keep a readable text of the
// last failure.

#include "platform/NetConnection.h"

#include <cstddef>
#include <memory>
#include <string>

namespace torvak::platform {

// TlsClientContext::Init results besides 0.
inline constexpr int kTlsLayerFailed = -1; // the TLS library itself cannot be set up
inline constexpr int kTlsPseFailed = -2;   // the PSE cannot be read or holds no certificate

class TlsClientContext {
public:
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    // Sets the layer up with the certificates of the PSE file pse (PEM: every certificate in
    // it; PKCS#12 without password: its certificates). The file must be a regular file that
    // only its owner can write, owned by the process's user or root. 0, kTlsLayerFailed or
    // kTlsPseFailed.
    int Init(const std::string& pse);

    // Releases the layer (also done by the destructor).
    void Done();

    const std::string& ErrorText() const { return error_; }

private:
    friend class TlsSession;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Creates a client session in the initialised context.
    int Create(TlsClientContext& context);
    // Runs the session over connection (which must outlive the session).
    int Attach(NetConnection& connection);
    // The host the server certificate must name; also the SNI name when it is a DNS name.
    int SetTargetHost(const std::string& host);
    // The handshake, each wait bounded by the connection's timeout.
    int Start();

    // Reads at most size bytes (done >= 1 on success); kNetClosed at the end of the data.
    int Read(void* buffer, size_t size, size_t& done);
    // Writes all size bytes.
    int Write(const void* data, size_t size);

    // After Start: protocol version, cipher and the server certificate's subject, for
    // traces.
    std::string Description() const;

    // Ends the session (a close alert is sent when the session was started).
    void Close();

    const std::string& ErrorText() const { return error_; }

private:
    int Fail(int code, const std::string& text);
    // Waits for the connection as the TLS library asks after a call that returned rc;
    // kNetOk to repeat the call, or the failure.
    int Retry(int rc, const char* what);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    NetConnection* connection_ = nullptr;
    std::string error_;
};

} // namespace torvak::platform
