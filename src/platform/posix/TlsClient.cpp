// The TLS layer on OpenSSL. The socket stays non-blocking; whenever OpenSSL wants to read or
// write more, the session waits on the connection with its timeout and repeats the call.
// OpenSSL's socket BIO writes with write(2): SIGPIPE is blocked around every call that may
// write, so that a partner that went away gives an error instead of ending the process.

#include "platform/TlsClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

// Caps the key store that is read into memory at 1 MiB.
constexpr off_t kMaxPseBytes = 1 << 20;

std::string OpensslErrorText(const char* fallback) {
    // The last error is taken and the whole queue cleared, so stale entries cannot show up in a
    // later message.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : fallback;
}

bool IsIpAddress(const std::string& host) {
    // The buffer is sized for IPv6, which also holds IPv4; the result decides whether
    // SetTargetHost checks an address or a name.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Blocks SIGPIPE for the calling thread while alive; a SIGPIPE raised meanwhile is taken
// away before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        // Notes whether SIGPIPE was already pending before blocking, so the destructor discards
        // only a SIGPIPE raised inside the scope.
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec none{0, 0};
                // A zero timeout makes sigtimedwait take the pending signal without waiting; EINTR
                // repeats the attempt.
                while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool wasPending_ = false;
};

int AddCertificates(X509_STORE* store, STACK_OF(X509_INFO) * infos) {
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        // Entries without a certificate are skipped, and a certificate counts only when the store
        // accepts it.
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1)
            ++added;
    }
    return added;
}

// Reads the PSE file into content. It is trusted only when nobody but its owner, and only
// the process's own user or root as owner, can change it: a key store planted or altered by
// another user of a shared directory would let any server pass for any other.
bool ReadPse(const std::string& pse, std::string& content, std::string& error) {
    int descriptor;
    do {
        // O_NONBLOCK keeps a FIFO planted under the name from blocking the open; every check below
        // is made with fstat on this same descriptor.
        descriptor = open(pse.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        error = "cannot read the PSE \"" + pse + "\": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = fstat(descriptor, &status) == 0;
    if (!ok) {
        error = "cannot read the PSE \"" + pse + "\": " + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = "the PSE \"" + pse + "\" is not a regular file";
        ok = false;
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
               (status.st_uid != geteuid() && status.st_uid != 0)) {
        error = "the PSE \"" + pse + "\" may be changed by other users";
        ok = false;
    } else if (status.st_size > kMaxPseBytes) {
        error = "the PSE \"" + pse + "\" is larger than " + std::to_string(kMaxPseBytes) + " bytes";
        ok = false;
    }
    if (ok) {
        content.resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        // Reads at most st_size bytes; if the file shrank meanwhile, content is cut to what was
        // actually read.
        while (done < content.size()) {
            const ssize_t got = read(descriptor, content.data() + done, content.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        content.resize(done);
    }
    close(descriptor);
    return ok;
}

int AddPemCertificates(X509_STORE* store, const std::string& content) {
    // The memory BIO only views content, which outlives it because the BIO is freed before
    // returning.
    BIO* file = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    if (file == nullptr)
        return 0;
    int added = 0;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(file, nullptr, nullptr, nullptr);
    if (infos != nullptr) {
        added = AddCertificates(store, infos);
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    BIO_free(file);
    return added;
}

int AddPkcs12Certificates(X509_STORE* store, const std::string& content) {
    const auto* der = reinterpret_cast<const unsigned char*>(content.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &der, static_cast<long>(content.size()));
    if (p12 == nullptr)
        return 0;
    int added = 0;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // An empty password and no password are the two common encodings of an unprotected store, so
    // both are tried.
    if (PKCS12_parse(p12, "", &key, &cert, &chain) == 1 ||
        PKCS12_parse(p12, nullptr, &key, &cert, &chain) == 1) {
        if (cert != nullptr && X509_STORE_add_cert(store, cert) == 1)
            ++added;
        // sk_X509_num returns -1 for a null chain, so a store with no chain skips the loop.
        for (int i = 0; i < sk_X509_num(chain); ++i)
            if (X509_STORE_add_cert(store, sk_X509_value(chain, i)) == 1)
                ++added;
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(p12);
    return added;
}

// Every certificate of a PEM or PKCS#12 (no password) key store into store; the number
// added.
int AddPseCertificates(X509_STORE* store, const std::string& content) {
    int added = 0;
    // PEM is tried when its marker appears; PKCS#12 is tried when the marker is missing or PEM
    // gave no certificate.
    if (content.find("-----BEGIN") != std::string::npos)
        added = AddPemCertificates(store, content);
    if (added == 0)
        added = AddPkcs12Certificates(store, content);
    // Parse errors from the format that did not match are cleared, so they cannot surface in a
    // later message.
    ERR_clear_error();
    return added;
}

} // namespace

struct TlsClientContext::Impl {
    SSL_CTX* ctx = nullptr;
    ~Impl() { SSL_CTX_free(ctx); }
};

TlsClientContext::TlsClientContext() = default;

TlsClientContext::~TlsClientContext() = default;

int TlsClientContext::Init(const std::string& pse) {
    // The old context is dropped first, and the new one is kept only on full success, so a failed
    // Init leaves no usable context.
    Done();
    auto impl = std::make_unique<Impl>();
    impl->ctx = SSL_CTX_new(TLS_client_method());
    if (impl->ctx == nullptr) {
        error_ = "cannot create the TLS context: " + OpensslErrorText("unknown reason");
        return kTlsLayerFailed;
    }
    if (SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION) != 1) {
        error_ = "cannot require TLS 1.2: " + OpensslErrorText("unknown reason");
        return kTlsLayerFailed;
    }
    // SSL_VERIFY_PEER with no callback makes the handshake fail on any verification error.
    SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, nullptr);
    // An HTTP/1.0 server ends its answer by closing the connection, often without a close
    // alert; the content length and the signed token guard against a cut answer.
    SSL_CTX_set_options(impl->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    X509_STORE* store = SSL_CTX_get_cert_store(impl->ctx);
    // Every certificate of the PSE is an anchor, also one that is not self-signed.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    std::string content;
    if (!ReadPse(pse, content, error_))
        return kTlsPseFailed;
    // Setup failures return kTlsLayerFailed, while an unreadable or empty key store returns
    // kTlsPseFailed.
    if (AddPseCertificates(store, content) == 0) {
        error_ = "the PSE \"" + pse + "\" holds no certificate";
        return kTlsPseFailed;
    }
    impl_ = std::move(impl);
    return 0;
}

void TlsClientContext::Done() {
    impl_.reset();
}

struct TlsSession::Impl {
    SSL* ssl = nullptr;
    // Set only after a completed handshake; it gates Read, Write and Description, chooses the
    // message in Retry, and decides whether Close sends a shutdown.
    bool started = false;
    ~Impl() { SSL_free(ssl); }
};

TlsSession::TlsSession() = default;

TlsSession::~TlsSession() {
    Close();
}

int TlsSession::Fail(int code, const std::string& text) {
    error_ = text;
    return code;
}

int TlsSession::Create(TlsClientContext& context) {
    Close();
    // The context's Init must have succeeded first.
    if (context.impl_ == nullptr)
        return Fail(kNetTlsError, "the TLS layer is not initialised");
    auto impl = std::make_unique<Impl>();
    impl->ssl = SSL_new(context.impl_->ctx);
    if (impl->ssl == nullptr)
        return Fail(kNetTlsError, "cannot create the session: " + OpensslErrorText("no memory"));
    impl_ = std::move(impl);
    return 0;
}

int TlsSession::Attach(NetConnection& connection) {
    if (impl_ == nullptr)
        return Fail(kNetTlsError, "no session");
    if (!connection.IsOpen())
        return Fail(kNetNotConnected, NetResultText(kNetNotConnected));
    // The session uses the connection's descriptor but does not own it; the NetConnection must
    // stay open and alive, since Retry and Close use connection_.
    if (SSL_set_fd(impl_->ssl, connection.Descriptor()) != 1)
        return Fail(kNetTlsError, "cannot attach the connection: " + OpensslErrorText("unknown"));
    connection_ = &connection;
    return 0;
}

int TlsSession::SetTargetHost(const std::string& host) {
    if (impl_ == nullptr)
        return Fail(kNetTlsError, "no session");
    if (host.empty())
        return Fail(kNetInvalid, "empty host name");
    X509_VERIFY_PARAM* param = SSL_get0_param(impl_->ssl);
    // An address is matched against the certificate's IP entries and no SNI name is sent; only a
    // name gets SNI.
    if (IsIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
            return Fail(kNetTlsError, "cannot set the address \"" + host + "\" for the check");
        return 0;
    }
    // Wildcards only as a whole label: "w*.example.com" is refused, while "*.example.com" may
    // still match.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(impl_->ssl, host.c_str()) != 1 ||
        // The server name for SNI; SSL_set_tlsext_host_name is this call behind a C cast.
        SSL_ctrl(impl_->ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(host.c_str())) != 1)
        return Fail(kNetTlsError, "cannot set the host name \"" + host + "\"");
    return 0;
}

int TlsSession::Retry(int rc, const char* what) {
    // A result of kNetOk tells the caller to repeat the OpenSSL call after waiting in the
    // direction OpenSSL asked for; any other result is final.
    const int error = SSL_get_error(impl_->ssl, rc);
    switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: {
        const int waited = connection_->Wait(error == SSL_ERROR_WANT_WRITE, what);
        if (waited != kNetOk)
            return Fail(waited, connection_->ErrorText());
        return kNetOk;
    }
    case SSL_ERROR_ZERO_RETURN:
        ERR_clear_error();
        return Fail(kNetClosed, NetResultText(kNetClosed));
    case SSL_ERROR_SYSCALL: {
        // errno is saved before OpensslErrorText runs; an end of input with neither errno nor a
        // queued reason is treated as the partner closing.
        const int saved = errno;
        const std::string reason = OpensslErrorText("");
        if (saved == EPIPE || saved == ECONNRESET || (saved == 0 && reason.empty()))
            return Fail(kNetClosed, NetResultText(kNetClosed));
        return Fail(kNetIoError, std::string(what) + " failed: " +
                                     (reason.empty() ? std::strerror(saved) : reason));
    }
    default:
        break;
    }
    const long verified = SSL_get_verify_result(impl_->ssl);
    // During the handshake a failed certificate check explains the failure better than the generic
    // OpenSSL reason.
    if (!impl_->started && verified != X509_V_OK) {
        ERR_clear_error();
        return Fail(kNetTlsError, std::string("server certificate not accepted: ") +
                                      X509_verify_cert_error_string(verified));
    }
    return Fail(kNetTlsError, std::string(what) + " failed: " + OpensslErrorText("TLS failure"));
}

int TlsSession::Start() {
    if (impl_ == nullptr || connection_ == nullptr)
        return Fail(kNetTlsError, "no session or no connection");
    // The queue is cleared so that SSL_get_error judges only this handshake.
    ERR_clear_error();
    SigpipeBlock block;
    for (;;) {
        const int rc = SSL_connect(impl_->ssl);
        if (rc == 1) {
            impl_->started = true;
            return 0;
        }
        const int retry = Retry(rc, "handshake");
        if (retry != kNetOk) {
            // A close during the handshake becomes a TLS error, since no session was ever set up.
            if (retry == kNetClosed)
                return Fail(kNetTlsError, "handshake failed: connection closed by the partner");
            return retry;
        }
    }
}

int TlsSession::Read(void* buffer, size_t size, size_t& done) {
    done = 0;
    if (impl_ == nullptr || !impl_->started)
        return Fail(kNetTlsError, "session not started");
    SigpipeBlock block; // a read may have to write (a key update)
    for (;;) {
        ERR_clear_error();
        // Like NetConnection::Read, this returns after the first data, so done may be smaller than
        // size.
        const int rc = SSL_read_ex(impl_->ssl, buffer, size, &done);
        if (rc == 1)
            return kNetOk;
        const int retry = Retry(rc, "read");
        if (retry != kNetOk)
            return retry;
    }
}

int TlsSession::Write(const void* data, size_t size) {
    if (impl_ == nullptr || !impl_->started)
        return Fail(kNetTlsError, "session not started");
    const char* next = static_cast<const char*>(data);
    SigpipeBlock block;
    while (size > 0) {
        ERR_clear_error();
        size_t written = 0;
        // The loop also copes with partial writes, should the session allow them.
        const int rc = SSL_write_ex(impl_->ssl, next, size, &written);
        if (rc == 1) {
            next += written;
            size -= written;
            continue;
        }
        const int retry = Retry(rc, "write");
        if (retry != kNetOk)
            return retry;
    }
    return kNetOk;
}

std::string TlsSession::Description() const {
    if (impl_ == nullptr || !impl_->started)
        return "no session";
    // Protocol version and cipher name, followed by the server certificate's subject cut to 255
    // characters.
    std::string text = std::string(SSL_get_version(impl_->ssl)) + " " +
                       SSL_CIPHER_get_name(SSL_get_current_cipher(impl_->ssl));
    // The get1 form returns a reference of its own, which is freed below.
    X509* server = SSL_get1_peer_certificate(impl_->ssl);
    if (server != nullptr) {
        char subject[256];
        X509_NAME_oneline(X509_get_subject_name(server), subject, sizeof(subject));
        text += ", server certificate \"" + std::string(subject) + "\"";
        X509_free(server);
    }
    return text;
}

void TlsSession::Close() {
    // A close alert is sent only after a completed handshake and while the descriptor is still
    // open; the connection itself stays open for its owner.
    if (impl_ != nullptr && impl_->started && connection_ != nullptr && connection_->IsOpen()) {
        SigpipeBlock block;
        SSL_shutdown(impl_->ssl); // one attempt; the partner's answer is not awaited
    }
    ERR_clear_error();
    impl_.reset();
    connection_ = nullptr;
}

} // namespace torvak::platform
