// Splitting the time-stamp client's URLs: parts, the URL rebuilt without credentials, the
// refusals, and the error texts chained newest first.

#include "manifest/SmfUtilSplitURL.h"

#include "support/PrintQuoted.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace torvak {
namespace {

// One URL and the parts SmfUtilSplitURL must give for it; rebuilt is set in every case, since each
// of these URLs splits.
struct SplitCase {
    const char* name;
    const char* url;
    // Expected parts; nullptr: absent.
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* rebuilt;
};

// Lets gtest print a case as its quoted URL in failure messages.
void PrintTo(const SplitCase& c, std::ostream* os) {
    test::PrintQuoted(c.url, os);
}

// Maps the table's nullptr to an absent part, so an absent part and an empty one stay distinct.
std::optional<std::string> Part(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

class SplitUrl : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrl, Parts) {
    const SplitCase& c = GetParam();
    UrlParts parts;
    SmfUtilError errors;
    // 0 means the URL was split; on failure the error text is printed.
    ASSERT_EQ(SmfUtilSplitURL(c.url, parts, errors), 0) << errors.Text();
    EXPECT_STREQ(errors.Text(), "");
    EXPECT_EQ(parts.scheme, Part(c.scheme));
    EXPECT_EQ(parts.user, Part(c.user));
    EXPECT_EQ(parts.password, Part(c.password));
    EXPECT_EQ(parts.host, Part(c.host));
    EXPECT_EQ(parts.port, Part(c.port));
    EXPECT_EQ(parts.path, Part(c.path));
    // rebuilt is the URL put back together without user and password.
    EXPECT_EQ(parts.rebuilt, c.rebuilt);
}

// Credentials are left out of rebuilt, and a password may hold ':' because the first ':' before
// '@' ends the user. An empty password is present but empty, and '@' or ':' after the first '/'
// belong to the path. The scheme keeps its case, and IPv6 brackets are dropped from host but kept
// in rebuilt.
const SplitCase kSplitCases[] = {
    {"HostOnly", "http://tsa.example", "http", nullptr, nullptr, "tsa.example", nullptr, nullptr,
     "http://tsa.example"},
    {"HostAndPath", "https://tsa.example/ts/1", "https", nullptr, nullptr, "tsa.example", nullptr,
     "/ts/1", "https://tsa.example/ts/1"},
    {"PortAndPath", "http://127.0.0.1:8080/tsa", "http", nullptr, nullptr, "127.0.0.1", "8080",
     "/tsa", "http://127.0.0.1:8080/tsa"},
    {"PortWithoutPath", "http://h:81", "http", nullptr, nullptr, "h", "81", nullptr, "http://h:81"},
    {"ColonInPathIsPath", "http://h/a:b", "http", nullptr, nullptr, "h", nullptr, "/a:b",
     "http://h/a:b"},
    {"Credentials", "http://u:p@h:1/x", "http", "u", "p", "h", "1", "/x", "http://h:1/x"},
    {"PasswordWithColon", "http://u:p:q@h/x", "http", "u", "p:q", "h", nullptr, "/x", "http://h/x"},
    {"EmptyPassword", "http://u:@h", "http", "u", "", "h", nullptr, nullptr, "http://h"},
    {"AtAfterSlashIsPath", "http://h/u@x", "http", nullptr, nullptr, "h", nullptr, "/u@x",
     "http://h/u@x"},
    // The first '/' decides: a password holding '/' makes the rest a path.
    {"SlashBeforeAt", "http://u:p/w@h/x", "http", nullptr, nullptr, "u", "p", "/w@h/x",
     "http://u:p/w@h/x"},
    {"EmptyHost", "http:///x", "http", nullptr, nullptr, "", nullptr, "/x", "http:///x"},
    {"SchemeKeepsCase", "HTTPS://h", "HTTPS", nullptr, nullptr, "h", nullptr, nullptr, "HTTPS://h"},
    {"Ipv6", "https://[::1]:8443/tsa", "https", nullptr, nullptr, "::1", "8443", "/tsa",
     "https://[::1]:8443/tsa"},
    {"Ipv6WithoutPort", "http://u:p@[fe80::2]/", "http", "u", "p", "fe80::2", nullptr, "/",
     "http://[fe80::2]/"},
};

// Names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Urls, SplitUrl, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* url;
    const char* message;
};

// A null URL prints as <null>, as the Null case has no text.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    test::PrintQuoted(c.url != nullptr ? c.url : "<null>", os);
}

class RefusedUrl : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedUrl, MessageAndCode) {
    const RefusedCase& c = GetParam();
    UrlParts parts;
    SmfUtilError errors;
    // 1 means the URL was refused; the message names the URL with any user information masked.
    EXPECT_EQ(SmfUtilSplitURL(c.url, parts, errors), 1);
    EXPECT_STREQ(errors.Text(), c.message);
}

// User information is masked even when "://" is missing. An '@' with no ':' before it is refused,
// even when a port's ':' follows the '@'. Brackets must hold an IPv6 address and be closed, and
// nothing may stand between ']' and the port.
const RefusedCase kRefusedCases[] = {
    {"Null", nullptr, "URL with value <NULL> is not permitted"},
    {"NoSeparator", "tsa.example/x",
     "URL \"tsa.example/x\" does not have scheme/host separator (://)"},
    {"NoSeparatorMasksCredentials", "u:secret@tsa.example/x",
     "URL \"<user/password hidden>@tsa.example/x\" does not have scheme/host separator (://)"},
    {"AtWithoutColon", "http://user@h/x",
     "URL \"http://<user/password hidden>@h/x\" contains @-sign to indicate "
     "user-password-embedding, but does not have :-sign to separate them"},
    {"ColonOnlyAfterAt", "http://u@h:1",
     "URL \"http://<user/password hidden>@h:1\" contains @-sign to indicate "
     "user-password-embedding, but does not have :-sign to separate them"},
    {"Ipv6Unclosed", "http://[::1/x", "URL \"http://[::1/x\" has an IPv6 address without ']'"},
    {"BracketsWithoutIpv6", "http://[abc]/",
     "URL \"http://[abc]/\" has no IPv6 address in its brackets"},
    {"Ipv6Trailing", "http://[::1]x:80/",
     "URL \"http://[::1]x:80/\" has characters between the IPv6 address and the port"},
};

INSTANTIATE_TEST_SUITE_P(Urls, RefusedUrl, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Add formats printf-style and puts each message in front of the earlier ones, joined by " <-- ";
// adding leaves the code at 0 until SetCode.
TEST(SmfUtilError, NewestMessageInFront) {
    SmfUtilError errors;
    errors.Add("first %d", 1);
    errors.Add("second");
    errors.Add("third %s", "message");
    EXPECT_STREQ(errors.Text(), "third message <-- second <-- first 1");
    EXPECT_EQ(errors.Code(), 0);
    errors.SetCode(4);
    EXPECT_EQ(errors.Code(), 4);
}

TEST(SmfUtilError, LowMemoryStateKeepsItsCodeAndText) {
    SmfUtilError errors;
    errors.Add("lost");
    // From here on Add and SetCode change nothing: the code reads -1 and the text is
    // kSmfUtilLowMemoryText, so the message added before is dropped too.
    errors.SetLowMemory();
    errors.Add("also lost");
    errors.SetCode(4);
    EXPECT_EQ(errors.Code(), -1);
    EXPECT_STREQ(errors.Text(), kSmfUtilLowMemoryText);
}

TEST(MaskUrlCredentials, HidesOnlyUserInformation) {
    // Only the user information before '@' is masked; an '@' after the first '/' belongs to the
    // path.
    EXPECT_EQ(MaskUrlCredentials("http://u:p@h/x@y"), "http://<user/password hidden>@h/x@y");
    EXPECT_EQ(MaskUrlCredentials("http://h/x@y"), "http://h/x@y");
    // With two '@' in the authority, everything up to the last one is hidden.
    EXPECT_EQ(MaskUrlCredentials("http://a@b:c@h"), "http://<user/password hidden>@h");
    // Text without '@' comes back unchanged.
    EXPECT_EQ(MaskUrlCredentials("plain"), "plain");
}

} // namespace
} // namespace torvak
