/*
 * Implements a TCP client connection over a non-blocking socket in which every wait is bounded by
 * one per-connection timeout. Connect validates the input, resolves the host, and tries each
 * address in turn. Read and Write retry on EINTR and wait with poll on EAGAIN. Failures return
 * kNet codes, and Fail stores the text in error_. TlsSession reuses Wait and the descriptor, so
 * the connection must stay open for the life of a TLS session attached to it.
 */
#include "platform/NetConnection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace torvak::platform {

namespace {

bool ValidPort(const std::string& port) {
    // At most five digits and no sign or spaces; "0" and "65536" fail the range check, and "00080"
    // passes as 80.
    if (port.empty() || port.size() > 5)
        return false;
    long value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Waits for events on descriptor; 1 ready, 0 timeout, -1 error (errno set).
int WaitFor(int descriptor, short events, int timeoutMs) {
    pollfd entry{};
    entry.fd = descriptor;
    entry.events = events;
    // After EINTR, poll is restarted with the full timeout again.
    for (;;) {
        const int ready = poll(&entry, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready;
    }
}

// One non-blocking connect attempt bounded by timeoutMs. Returns the descriptor, or -1 with
// errno set (ETIMEDOUT when the partner did not answer).
int ConnectOne(const addrinfo& address, int timeoutMs) {
    // SOCK_NONBLOCK makes connect return at once with EINPROGRESS, so the attempt can be bounded
    // by poll.
    const int descriptor = socket(
        address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (descriptor < 0)
        return -1;
    int rc = connect(descriptor, address.ai_addr, address.ai_addrlen);
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        const int ready = WaitFor(descriptor, POLLOUT, timeoutMs);
        if (ready == 0) {
            errno = ETIMEDOUT;
        } else if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            // After POLLOUT, SO_ERROR tells whether the connection succeeded; a failed getsockopt
            // with error still 0 keeps poll's errno.
            if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                rc = 0;
            else
                errno = error != 0 ? error : errno;
        }
    }
    if (rc != 0) {
        // close may change errno, so the connect error is saved and put back for the caller.
        const int saved = errno;
        close(descriptor);
        errno = saved;
        return -1;
    }
    return descriptor;
}

} // namespace

const char* NetResultText(int code) {
    switch (code) {
    case kNetOk:
        return "no error";
    case kNetInvalid:
        return "invalid parameter";
    case kNetHostUnknown:
        return "host name unknown";
    case kNetConnectFailed:
        return "connection failed";
    case kNetTimeout:
        return "timed out";
    case kNetClosed:
        return "connection closed by the partner";
    case kNetIoError:
        return "read or write failed";
    case kNetNotConnected:
        return "not connected";
    case kNetTlsError:
        return "TLS error";
    default:
        return "unknown network error";
    }
}

NetConnection::~NetConnection() {
    Close();
}

int NetConnection::Fail(int code, const std::string& text) {
    error_ = text;
    return code;
}

int NetConnection::Connect(const std::string& host, const std::string& port, int timeoutMs) {
    Close();
    // A timeout of zero or less selects kNetDefaultTimeoutMs. This timeout applies to each address
    // attempt and to each later wait.
    timeoutMs_ = timeoutMs > 0 ? timeoutMs : kNetDefaultTimeoutMs;
    if (host.empty())
        return Fail(kNetInvalid, "empty host name");
    if (!ValidPort(port))
        return Fail(kNetInvalid, "invalid port \"" + port + "\"");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV is valid here because ValidPort has accepted only digits.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
    if (resolved != 0) {
        // EAI_SYSTEM means the reason is in errno rather than in the getaddrinfo code.
        std::string reason = resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved);
        return Fail(kNetHostUnknown, "host name \"" + host + "\" cannot be resolved: " + reason);
    }
    int lastError = 0;
    // Addresses are tried in resolver order, and the first that connects wins.
    for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        const int descriptor = ConnectOne(*address, timeoutMs_);
        if (descriptor >= 0) {
            descriptor_ = descriptor;
            break;
        }
        lastError = errno;
    }
    freeaddrinfo(addresses);
    if (descriptor_ >= 0)
        return kNetOk;
    // Only the last failed address decides the message: if an IPv6 address is refused and then an
    // IPv4 address times out, the result is kNetTimeout.
    if (lastError == ETIMEDOUT)
        return Fail(kNetTimeout, "connect to \"" + host + "\" port " + port + " timed out after " +
                                     std::to_string(timeoutMs_) + " ms");
    return Fail(kNetConnectFailed, "cannot connect to \"" + host + "\" port " + port + ": " +
                                       std::strerror(lastError));
}

int NetConnection::Wait(bool forWrite, const char* what) {
    if (descriptor_ < 0)
        return Fail(kNetNotConnected, NetResultText(kNetNotConnected));
    // Waits for readable or writable according to forWrite; `what` names the operation in the
    // timeout or error text.
    const int ready = WaitFor(descriptor_, forWrite ? POLLOUT : POLLIN, timeoutMs_);
    if (ready == 0)
        return Fail(kNetTimeout,
                    std::string(what) + " timed out after " + std::to_string(timeoutMs_) + " ms");
    if (ready < 0)
        return Fail(kNetIoError, std::string(what) + " failed: " + std::strerror(errno));
    return kNetOk;
}

int NetConnection::Read(void* buffer, size_t size, size_t& done) {
    done = 0;
    if (descriptor_ < 0)
        return Fail(kNetNotConnected, NetResultText(kNetNotConnected));
    for (;;) {
        // Returns as soon as any bytes arrive, so done may be smaller than size.
        const ssize_t got = recv(descriptor_, buffer, size, 0);
        if (got > 0) {
            done = static_cast<size_t>(got);
            return kNetOk;
        }
        // A zero result is an orderly end from the partner, and is reported like a reset.
        if (got == 0)
            return Fail(kNetClosed, NetResultText(kNetClosed));
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == ECONNRESET)
                return Fail(kNetClosed, "connection reset by the partner");
            return Fail(kNetIoError, std::string("read failed: ") + std::strerror(errno));
        }
        const int waited = Wait(false, "read");
        if (waited != kNetOk)
            return waited;
    }
}

int NetConnection::Write(const void* data, size_t size) {
    if (descriptor_ < 0)
        return Fail(kNetNotConnected, NetResultText(kNetNotConnected));
    const char* next = static_cast<const char*>(data);
    // Loops until every byte is sent; a timeout or failure part way returns without saying how
    // much went out.
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed partner into EPIPE instead of SIGPIPE.
        const ssize_t sent = send(descriptor_, next, size, MSG_NOSIGNAL);
        if (sent > 0) {
            next += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int waited = Wait(true, "write");
            if (waited != kNetOk)
                return waited;
            continue;
        }
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            return Fail(kNetClosed, NetResultText(kNetClosed));
        return Fail(kNetIoError, std::string("write failed: ") + std::strerror(errno));
    }
    return kNetOk;
}

void NetConnection::Close() {
    // Close can be called repeatedly; descriptor_ -1 marks the closed state that the other methods
    // test.
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

} // namespace torvak::platform
