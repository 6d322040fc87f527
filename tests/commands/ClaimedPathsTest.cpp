// The claims of target paths: a path is given to the first name that asks for it, again to
// that name, never to another; checked against a plain map over many claims (the table grows
// several times and its slots collide) and on the edge cases of the text kept.

#include "commands/ClaimedPaths.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace torvak {
namespace {

TEST(ClaimedPaths, FirstNameKeepsThePath) {
    ClaimedPaths claims;
    std::string taken = "unchanged";
    EXPECT_TRUE(claims.Claim("out/x", "C:/x", taken));
    EXPECT_TRUE(claims.Claim("out/x", "C:/x", taken)); // the same name again
    EXPECT_EQ(taken, "unchanged");
    EXPECT_FALSE(claims.Claim("out/x", "D:/x", taken));
    EXPECT_EQ(taken, "C:/x");
    // A path that is a prefix of another, or another's path and name run together, is its
    // own path.
    EXPECT_TRUE(claims.Claim("out/", "x", taken));
    EXPECT_TRUE(claims.Claim("out/xC:/x", "y", taken));
    EXPECT_TRUE(claims.Claim("", "", taken));
    EXPECT_FALSE(claims.Claim("", "z", taken));
    EXPECT_EQ(taken, "");
    EXPECT_EQ(claims.Size(), 4u);
    claims.Clear();
    EXPECT_EQ(claims.Size(), 0u);
    EXPECT_TRUE(claims.Claim("out/x", "D:/x", taken));
}

TEST(ClaimedPaths, AgreesWithAMapOverManyClaims) {
    // Paths from a small set (many repeats) and two names per path, of lengths from 0 to a
    // few hundred bytes; hashes and slots collide often enough for the probing to matter.
    std::mt19937 random(7);
    ClaimedPaths claims;
    std::map<std::string, std::string> oracle;
    for (int i = 0; i < 60000; ++i) {
        const unsigned n = random() % 20000;
        std::string path = "d";
        path.append(std::to_string(n % 97)).append(1, '/').append(n % 301, 'p');
        path.append(std::to_string(n));
        std::string name = path;
        if (random() % 3 == 0)
            name.push_back('.');
        std::string taken;
        const bool granted = claims.Claim(path, name, taken);
        const auto [it, fresh] = oracle.try_emplace(path, name);
        ASSERT_EQ(granted, fresh || it->second == name) << path;
        if (!granted) {
            ASSERT_EQ(taken, it->second);
        }
    }
    EXPECT_EQ(claims.Size(), oracle.size());
}

} // namespace
} // namespace torvak
