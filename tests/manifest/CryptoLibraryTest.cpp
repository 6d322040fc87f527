// Loading the cryptographic library: where the default name is looked for, the acceptance
// check of its version record with its messages, and entry points the library lacks failing
// with 16. Uses the real library built beside torvak and two stand-ins.

#include "manifest/CryptoLibrary.h"

#include "manifest/VyrCodes.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace torvak {
namespace {

std::string DirectoryOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

TEST(CryptoLibraryTest, DefaultNameIsFoundBesideTheExecutable) {
    CryptoLibrary library;
    const std::string dir = DirectoryOf(QIMCRYPTO_LIBRARY);
    ASSERT_EQ(CryptoLibrary::LoadResult::Loaded, library.Load("", dir)) << library.LoadError();
    EXPECT_EQ(dir + "/libqimcrypto.so", library.LoadedPath());
    EXPECT_TRUE(library.MissingEntryPoints().empty());
    int patch = 0;
    EXPECT_EQ(CryptoLibrary::Acceptance::Accepted, library.Check(patch));
    EXPECT_GE(patch, CryptoLibrary::kMinPatchLevel);
    EXPECT_EQ(0, library.Init());
}

TEST(CryptoLibraryTest, DefaultNameNotBesideTheExecutableGoesToTheLoader) {
    test::TempDir empty;
    CryptoLibrary library;
    const auto result = library.Load("", empty.Path());
    if (result == CryptoLibrary::LoadResult::NotLoaded) {
        EXPECT_FALSE(library.LoadError().empty());
        EXPECT_FALSE(library.IsLoaded());
    } else {
        // Only possible when the loader knows the name (a library of that name is already in
        // this process when earlier tests ran in it): never a file of the empty folder.
        EXPECT_EQ("libqimcrypto.so", library.LoadedPath());
    }
}

TEST(CryptoLibraryTest, NothingLoadedMeansEveryEntryPointIsMissing) {
    CryptoLibrary library;
    VyrOctetstring* out = nullptr;
    EXPECT_EQ(16, library.VyrEncode("PKCS7", nullptr, 0, &out));
    EXPECT_EQ(nullptr, out);
    int patch = -1;
    EXPECT_EQ(CryptoLibrary::Acceptance::NotQimcrypto, library.Check(patch));
    EXPECT_EQ(0, patch);
}

TEST(CryptoLibraryTest, NamedFileThatIsNotALibrary) {
    test::TempDir dir;
    const std::string bogus = dir / "libbogus.so";
    dir.WriteFile(bogus, std::string("not a library\n"));
    CryptoLibrary library;
    EXPECT_EQ(CryptoLibrary::LoadResult::NotLoaded, library.Load(bogus, ""));
    EXPECT_FALSE(library.LoadError().empty());
}

TEST(CryptoLibraryTest, AcceptanceOfStandIns) {
    struct Case {
        const char* path;
        CryptoLibrary::Acceptance acceptance;
        int patch;
        const char* message;
    } cases[] = {
        {FAKE_QIMCRYPTO_OLD, CryptoLibrary::Acceptance::PatchLevelTooLow, 30,
         "QIMCRYPTOLIB patch level for software signatures must be 35 but it is 30. Please "
         "update."},
        {FAKE_QIMCRYPTO_ALIEN, CryptoLibrary::Acceptance::NotQimcrypto, 0,
         "Manifest verification library must be QIMCRYPTOLIB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CryptoLibrary library;
        ASSERT_EQ(CryptoLibrary::LoadResult::LoadedPartly, library.Load(c.path, ""));
        EXPECT_EQ(19u, library.MissingEntryPoints().size()); // all but qimcr_get_version
        int patch = -1;
        EXPECT_EQ(c.acceptance, library.Check(patch));
        EXPECT_EQ(c.patch, patch);
        EXPECT_EQ(c.message, CryptoLibrary::AcceptanceMessage(c.acceptance, patch));
        // Missing entry points fail with 16 and do not crash.
        VyrSigRcpInfo* signers = nullptr;
        EXPECT_EQ(16, library.VyrVerify("PKCS7", 1, nullptr, nullptr, "x", nullptr, &signers));
        EXPECT_EQ(16, library.VyrSign("PKCS7", "SHA256", 1, 1, nullptr, nullptr, nullptr));
        EXPECT_EQ(16, library.Init());
        EXPECT_FALSE(library.Has("VyrSign"));
        EXPECT_TRUE(library.Has("qimcr_get_version"));
        EXPECT_EQ("VyrSupLastErrorInfo failed", library.ErrorText(22));
    }
    EXPECT_EQ("", CryptoLibrary::AcceptanceMessage(CryptoLibrary::Acceptance::Accepted, 40));
}

TEST(CryptoLibraryTest, CallsReachTheLibraryAndErrorTextsComeBack) {
    CryptoLibrary library;
    ASSERT_EQ(CryptoLibrary::LoadResult::Loaded, library.Load(QIMCRYPTO_LIBRARY, ""));
    const unsigned char text[] = "content";
    VyrOctetstring* octets = nullptr;
    ASSERT_EQ(0, library.VyrEncode("PKCS7", text, 7, &octets));
    ASSERT_NE(nullptr, octets);
    EXPECT_EQ(std::string("content"),
              std::string(reinterpret_cast<char*>(octets->data), octets->length));
    VyrOctetstring* other = octets;
    EXPECT_EQ(2, library.VyrEncode("XML", text, 7, &other));
    EXPECT_EQ(nullptr, other); // a failing call leaves no result behind
    EXPECT_EQ(0, library.VyrDELVyrOctetstring(octets));
    VyrOctetstring garbage = {3, const_cast<unsigned char*>(text)};
    VyrSigRcpInfo* signers = nullptr;
    // The trust PSE is looked for first: a missing one is 23, whatever the signature.
    EXPECT_EQ(23, library.VyrVerify("PKCS7", 1, &garbage, &garbage, "no-such-pse-here", nullptr,
                                    &signers));
    EXPECT_EQ(nullptr, signers);
    const std::string described = library.ErrorText(23);
    EXPECT_NE(std::string::npos, described.find("no-such-pse-here")) << described;
    // Codes the table describes by itself.
    EXPECT_EQ(VyrCodeDescription(17), library.ErrorText(17));
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

} // namespace
} // namespace torvak
