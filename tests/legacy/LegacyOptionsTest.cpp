// The legacy reader's own command line: value options, letter groups, the no-effect
// messages, names joined to their base, and the checks with their codes in their order.

#include "legacy/LegacyOptions.h"
#include "legacy/LegacyError.h"
#include "legacy/LegacyOutput.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace torvak {
namespace {

class CapturingOutput : public LegacyOutput {
public:
    void Message(const std::string& line) override { messages.push_back(line); }
    void Write(const std::string& text) override { written += text; }

    std::vector<std::string> messages;
    std::string written;
};

// Parses "torvak" followed by args, with the start directory /w.
LegacyOptions Parse(std::initializer_list<const char*> args, CapturingOutput& out) {
    std::vector<std::string> storage = {"torvak"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    return ParseLegacyOptions(static_cast<int>(storage.size()), argv.data(), "/w", out);
}

struct ErrorCase {
    std::initializer_list<const char*> args;
    int code;
    const char* text;
};

TEST(LegacyOptionsTest, ErrorsAndTheirOrder) {
    const ErrorCase cases[] = {
        {{"-f", "a.mub"}, 23, "first specify the command"},
        {{"-v"}, 23, "first specify the command"},
        {{"-c", "-C", "d", "-P", "n"}, 24, "don't use C-option together with P-option"},
        {{"-x", "-C", "d", "-P"}, 24, "don't use C-option together with P-option"},
        {{"-x", "-C", "d"}, 25, "use C-option only with create"},
        {{"-x", "-T", "t", "-X", "x"}, 26, "use T-option only with create"},
        {{"-t", "-X", "x", "-R", "out"}, 27, "use X-option only with create"},
        {{"-t", "-R", "out"}, 33, "use R-option only with extract"},
        {{"-d", "-R", "out", "-s"}, 33, "use R-option only with extract"},
        {{"-d", "-s"}, 35, "use s-option only with extract or list content"},
        {{"-c"}, 30, "no filename(s) specified"},
        {{"-x", "-p", "9"}, 28, "p-options needs an octal value"},
        {{"-x", "-p", "0x1"}, 28, "p-options needs an octal value"},
        {{"-x", "-f", "a", "-f", "b"}, 20, "use option only once f-option"},
        {{"-xf", "a", "-f", "b"}, 20, "use option only once f-option"},
        {{"-x", "-R", "a", "-R", "b"}, 20, "use option only once R-option"},
        {{"-x", "-f"}, 21, "option without filename specified f-option"},
        {{"-xf"}, 21, "option without filename specified f-option"},
        {{"-x", "-K"}, 21, "option without filename specified K-option"},
        {{"-c", "a", "-A"}, 21, "option without filename specified A-option"},
    };
    for (const ErrorCase& c : cases) {
        CapturingOutput out;
        std::string joined;
        for (const char* arg : c.args)
            joined += std::string(arg) + " ";
        try {
            Parse(c.args, out);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const LegacyError& error) {
            EXPECT_EQ(error.code, c.code) << joined;
            EXPECT_EQ(error.Text(), c.text) << joined;
        }
    }
}

TEST(LegacyOptionsTest, DefaultsAndCommands) {
    CapturingOutput out;
    const LegacyOptions options = Parse({"-t"}, out);
    EXPECT_EQ(options.command, 't');
    EXPECT_EQ(options.archiveName, "DEFAULT.MUB");
    EXPECT_TRUE(options.verify);
    EXPECT_FALSE(options.verbose);
    EXPECT_FALSE(options.key.has_value());
    EXPECT_TRUE(options.names.empty());
    EXPECT_TRUE(out.messages.empty());

    // The last command letter wins.
    EXPECT_EQ(Parse({"-xt"}, out).command, 't');
    EXPECT_EQ(Parse({"-t", "-d"}, out).command, 'd');
    // "c" passes the checks when there is something to create.
    EXPECT_EQ(Parse({"-c", "name"}, out).command, 'c');
}

TEST(LegacyOptionsTest, ValuesAndLetters) {
    CapturingOutput out;
    const LegacyOptions options =
        Parse({"-xvsf", "old\\a,b.mub", "-R", "out\\sub\\", "-K", "key", "-V", "-P"}, out);
    EXPECT_EQ(options.command, 'x');
    EXPECT_TRUE(options.verbose);
    EXPECT_TRUE(options.freeSpace);
    EXPECT_TRUE(options.absolutePaths);
    EXPECT_EQ(options.archiveName, "old/ab.mub"); // commas dropped, then normalised
    EXPECT_EQ(*options.extractDir, "out/sub");
    EXPECT_EQ(*options.key, "key");
    EXPECT_TRUE(out.messages.empty());

    // A value that starts with '-' is not taken: the option stays unset and the argument is
    // read on its own.
    const LegacyOptions noValue = Parse({"-x", "-R", "-v"}, out);
    EXPECT_FALSE(noValue.extractDir.has_value());
    EXPECT_TRUE(noValue.verbose);
}

TEST(LegacyOptionsTest, NoEffectMessages) {
    CapturingOutput out;
    const LegacyOptions options = Parse({"-flat", "-xz", "-t", "-e"}, out);
    EXPECT_EQ(options.command, 't');
    EXPECT_EQ(out.messages,
              (std::vector<std::string>{
                  "TORVAK: the option -flat has no effect when working with old archives.",
                  "TORVAK: the option -xz has no effect when working with old archives.",
                  "TORVAK: the option -e has no effect when working with old archives."}));

    // Each unknown letter prints the message once; the known letters still act.
    CapturingOutput letters;
    const LegacyOptions group = Parse({"-xnopvalid"}, letters);
    EXPECT_EQ(group.command, 'd'); // the last command letter of "xnopvalid"
    EXPECT_TRUE(group.verbose);
    EXPECT_EQ(letters.messages.size(), 6u); // n, o, p, a, l, i
    EXPECT_EQ(letters.messages[0],
              "TORVAK: the option -xnopvalid has no effect when working with old archives.");
}

TEST(LegacyOptionsTest, NamesAreJoinedToTheirBase) {
    CapturingOutput out;
    EXPECT_EQ(Parse({"-x", "a\\b", "/abs/x", "./c/"}, out).names,
              (std::vector<std::string>{"/w/a/b", "/abs/x", "/w/c"}));
    // With an extraction directory the names are joined to it, as the target paths are.
    EXPECT_EQ(Parse({"-x", "a/b", "-R", "out"}, out).names, (std::vector<std::string>{"out/a/b"}));
    // -C (create only) is the base of the names of create.
    EXPECT_EQ(Parse({"-c", "a", "-C", "/src"}, out).names, (std::vector<std::string>{"/src/a"}));
}

TEST(LegacyOptionsTest, UserNameJoinsIncludeFileNames) {
    CapturingOutput out;
    const LegacyOptions options = Parse({"-x", "-R", "/r"}, out);
    EXPECT_EQ(LegacyUserName(options, "d\\e"), "/r/d/e");
    EXPECT_EQ(LegacyBaseDirectory(options), "/r");
    EXPECT_EQ(LegacyBaseDirectory(Parse({"-x"}, out)), "/w");
}

} // namespace
} // namespace torvak
