// The head of the time-stamp client's request: request target, Host line, credentials.

#include "manifest/HttpExchange.h"

#include <gtest/gtest.h>

namespace torvak {
namespace {

std::string Head(const char* url, bool viaProxy, int* code = nullptr,
                 std::string* error = nullptr) {
    UrlParts parts;
    SmfUtilError errors;
    EXPECT_EQ(SmfUtilSplitURL(url, parts, errors), 0);
    std::string head;
    const int rc = BuildRequestHead(true, parts, viaProxy, "application/timestamp-query", 42,
                                    "application/timestamp-reply", head, errors);
    if (code != nullptr)
        *code = rc;
    if (error != nullptr)
        *error = errors.Text();
    return head;
}

const std::string kTail = "Accept: application/timestamp-reply\r\nContent-Type: "
                          "application/timestamp-query\r\nContent-Length: 42\r\n\r\n";

TEST(RequestHead, Direct) {
    EXPECT_EQ(Head("http://tsa.example/stamp", false),
              "POST /stamp HTTP/1.0\r\nUser-Agent: QIM\r\nAccept-Encoding: \r\nHost: "
              "tsa.example\r\n" +
                  kTail);
}

TEST(RequestHead, HostLineCarriesOnlyAPortThatIsNotTheDefault) {
    EXPECT_NE(Head("http://h:80/", false).find("\r\nHost: h\r\n"), std::string::npos);
    EXPECT_NE(Head("https://h:443/", false).find("\r\nHost: h\r\n"), std::string::npos);
    EXPECT_NE(Head("http://h:443/", false).find("\r\nHost: h:443\r\n"), std::string::npos);
    EXPECT_NE(Head("https://h:8443/", false).find("\r\nHost: h:8443\r\n"), std::string::npos);
    EXPECT_NE(Head("https://[::1]:8443/", false).find("\r\nHost: [::1]:8443\r\n"),
              std::string::npos);
}

TEST(RequestHead, WithoutPathTheTargetIsTheRoot) {
    EXPECT_EQ(Head("http://h", false).rfind("POST / HTTP/1.0\r\n", 0), 0u);
}

TEST(RequestHead, ThroughAProxyHttpUsesTheUrlWithoutCredentials) {
    EXPECT_EQ(Head("http://u:p@h:81/x", true).rfind("POST http://h:81/x HTTP/1.0\r\n", 0), 0u);
    // HTTPS goes through a tunnel: the server sees its own path.
    EXPECT_EQ(Head("https://h/x", true).rfind("POST /x HTTP/1.0\r\n", 0), 0u);
}

TEST(RequestHead, CredentialsBecomeBasicAuthorization) {
    // "Aladdin:open sesame" is the usual example of the Basic scheme.
    EXPECT_NE(Head("http://Aladdin:open sesame@h/", false)
                  .find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
              std::string::npos);
    EXPECT_NE(Head("http://a:@h/", false).find("\r\nAuthorization: Basic YTo=\r\n"),
              std::string::npos);
}

TEST(RequestHead, CredentialsOutsidePlainAsciiAreRefused) {
    for (const char* url : {"http://us\xc3\xa9r:p@h/", "http://u:p\x01@h/"}) {
        int code = 0;
        std::string error;
        Head(url, false, &code, &error);
        EXPECT_EQ(code, 1) << url;
        EXPECT_EQ(error, "URL includes username/password which leave the pure ASCII character "
                         "set. This simple HTTP client code cannot handle such complex stuff. "
                         "Contact the server administrator and let her give you username and "
                         "password in ASCII only.");
    }
}

} // namespace
} // namespace torvak
