// TCP connections of the time-stamp client against a listening socket of the test itself:
// IPv4 and IPv6 addresses, the partner's close as its own result, timeouts with their text,
// refused connections and unusable parameters, and no SIGPIPE when writing to a partner that
// went away.

#include "platform/NetConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace torvak::platform {
namespace {

// A listening socket on the loopback address of one family; serves one connection with the
// given function on a thread of its own.
class Listener {
public:
    // The socket is bound with port zero, so the system picks a free port, which getsockname reads
    // back; on any failure descriptor_ stays -1 so Ok is false and a test can skip a family the
    // host lacks.
    explicit Listener(bool ipv6) {
        descriptor_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor_ < 0)
            return;
        sockaddr_storage address{};
        socklen_t length;
        if (ipv6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(*in6);
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(*in4);
        }
        if (bind(descriptor_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(descriptor_, 4) != 0 ||
            getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(descriptor_);
            descriptor_ = -1;
            return;
        }
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    // The serving thread is joined before the listening socket is closed, so accept never runs on
    // a closed descriptor.
    ~Listener() {
        if (thread_.joinable())
            thread_.join();
        if (descriptor_ >= 0)
            close(descriptor_);
    }

    bool Ok() const { return descriptor_ >= 0; }
    std::string Port() const { return std::to_string(port_); }

    // Serve accepts exactly one connection on its own thread, hands it to serve, then closes it;
    // the thread captures this, so the Listener must outlive it, which the joining destructor
    // ensures.
    void Serve(std::function<void(int)> serve) {
        thread_ = std::thread([this, serve] {
            const int peer = accept(descriptor_, nullptr, nullptr);
            if (peer >= 0) {
                serve(peer);
                close(peer);
            }
        });
    }

private:
    int descriptor_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The five-byte buffer forces several reads, so a 14-byte answer arrives as 5, 5 and 4 bytes; the
// loop stops at the first result other than kNetOk, which the caller gets through result.
std::string ReadAll(NetConnection& connection, int& result) {
    std::string text;
    char buffer[5];
    size_t done = 0;
    while ((result = connection.Read(buffer, sizeof(buffer), done)) == kNetOk)
        text.append(buffer, done);
    return text;
}

class NetConnectionFamilies : public ::testing::TestWithParam<bool> {};

TEST_P(NetConnectionFamilies, ExchangeThenPartnerCloses) {
    const bool ipv6 = GetParam();
    Listener listener(ipv6);
    if (!listener.Ok())
        GTEST_SKIP() << "no loopback address of this family";
    listener.Serve([](int peer) {
        char request[16] = {};
        // MSG_WAITALL waits for all four request bytes; a failed recv gives an empty request
        // instead of a negative length.
        const ssize_t got = recv(peer, request, 4, MSG_WAITALL);
        const std::string answer = "answer to " + std::string(request, got > 0 ? got : 0);
        send(peer, answer.data(), answer.size(), 0);
    });
    NetConnection connection;
    // The third argument is a timeout in milliseconds, as the error text of the timeout test
    // shows.
    ASSERT_EQ(connection.Connect(ipv6 ? "::1" : "127.0.0.1", listener.Port(), 5000), kNetOk)
        << connection.ErrorText();
    ASSERT_EQ(connection.Write("ping", 4), kNetOk);
    int result = kNetOk;
    EXPECT_EQ(ReadAll(connection, result), "answer to ping");
    // Once the partner closes, Read reports kNetClosed instead of a zero-byte success.
    EXPECT_EQ(result, kNetClosed);
    EXPECT_EQ(connection.ErrorText(), "connection closed by the partner");
}

// false runs the IPv4 case and true the IPv6 one, and the lambda names them so.
INSTANTIATE_TEST_SUITE_P(Loopback, NetConnectionFamilies, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "IPv6" : "IPv4"; });

TEST(NetConnection, SilentPartnerTimesOut) {
    Listener listener(false);
    ASSERT_TRUE(listener.Ok());
    listener.Serve([](int peer) {
        char byte;
        recv(peer, &byte, 1, 0); // waits until the client closes
    });
    NetConnection connection;
    ASSERT_EQ(connection.Connect("127.0.0.1", listener.Port(), 300), kNetOk);
    char buffer[16];
    // done starts at 99 so the check shows the timeout sets it to 0.
    size_t done = 99;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.Read(buffer, sizeof(buffer), done), kNetTimeout);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(connection.ErrorText(), "read timed out after 300 ms");
    // The lower bound allows 10 ms of clock slack below the 300 ms timeout; the upper one catches
    // a read that waits far too long.
    EXPECT_GE(elapsed, std::chrono::milliseconds(290));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    connection.Close();
}

TEST(NetConnection, WritingToAPartnerThatWentAwayIsAnErrorNotASignal) {
    Listener listener(false);
    ASSERT_TRUE(listener.Ok());
    listener.Serve([](int) {}); // accepts and closes at once
    NetConnection connection;
    ASSERT_EQ(connection.Connect("127.0.0.1", listener.Port(), 5000), kNetOk);
    const std::string block(65536, 'x');
    int result = kNetOk;
    // Early writes may still fit into socket buffers; up to 200 blocks of 64 KiB with a short
    // pause give the closed partner time to refuse data, and the result must then be kNetClosed
    // instead of the process dying of SIGPIPE.
    for (int i = 0; i < 200 && result == kNetOk; ++i) {
        result = connection.Write(block.data(), block.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, kNetClosed);
}

TEST(NetConnection, RefusedConnection) {
    std::string port;
    {
        Listener listener(false); // bound and closed again: nobody listens there now
        ASSERT_TRUE(listener.Ok());
        port = listener.Port();
    }
    NetConnection connection;
    EXPECT_EQ(connection.Connect("127.0.0.1", port, 5000), kNetConnectFailed);
    // The text names the host in quotes, the port and the system's reason.
    EXPECT_EQ(connection.ErrorText(),
              "cannot connect to \"127.0.0.1\" port " + port + ": Connection refused");
    EXPECT_FALSE(connection.IsOpen());
    size_t done = 0;
    char byte;
    // After a failed connect nothing is open, so Read refuses with kNetNotConnected.
    EXPECT_EQ(connection.Read(&byte, 1, done), kNetNotConnected);
}

TEST(NetConnection, UnusableParameters) {
    struct Case {
        const char* host;
        const char* port;
        int result;
        const char* text;
    };
    // A port must be a decimal number from 1 to 65535; empty, zero, too large, service names and
    // negatives are refused, each with its own text.
    const Case cases[] = {
        {"", "80", kNetInvalid, "empty host name"},
        {"127.0.0.1", "", kNetInvalid, "invalid port \"\""},
        {"127.0.0.1", "0", kNetInvalid, "invalid port \"0\""},
        {"127.0.0.1", "65536", kNetInvalid, "invalid port \"65536\""},
        {"127.0.0.1", "http", kNetInvalid, "invalid port \"http\""},
        {"127.0.0.1", "-1", kNetInvalid, "invalid port \"-1\""},
    };
    for (const Case& c : cases) {
        // A fresh connection per case keeps an earlier error text out of a later check.
        NetConnection connection;
        EXPECT_EQ(connection.Connect(c.host, c.port, 1000), c.result) << c.host << " " << c.port;
        EXPECT_EQ(connection.ErrorText(), c.text);
    }
}

} // namespace
} // namespace torvak::platform
