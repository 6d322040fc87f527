#pragma once
// Shared pieces of the manifest library tests: the path of the cryptographic library built
// beside torvak, a heap-allocated context, and a manifest built from (name, content) pairs
// through the library's own interface.

#include "manifest/Manifest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torvak::test {

// The cryptographic library of this build.
inline std::string CryptoLibraryPath() {
    return QIMCRYPTO_LIBRARY;
}

using FileList = std::vector<std::pair<std::string, std::string>>;

// A context initialised with the given algorithms; the test fails when ManifestInit does.
inline std::unique_ptr<ManifestContext> InitContext(const char* fileHash = nullptr,
                                                    const char* format = nullptr,
                                                    const char* signatureHash = nullptr) {
    auto ctx = std::make_unique<ManifestContext>();
    const int result =
        ManifestInit(ctx.get(), CryptoLibraryPath().c_str(), fileHash, format, signatureHash);
    EXPECT_EQ(result, SMF_OK) << ManifestGetDetail(ctx.get());
    return ctx;
}

// Hashes every file into ctx (writing): open, content in pieces of at most 7 bytes, close.
inline void AddFiles(ManifestContext* ctx, const FileList& files) {
    for (const auto& [name, content] : files) {
        ManifestEntry entry;
        ASSERT_EQ(ManifestOpenFile(ctx, &entry, name.data(), name.size(), false), SMF_OK)
            << ManifestGetDetail(ctx);
        for (size_t at = 0; at < content.size(); at += 7) {
            const size_t piece = std::min<size_t>(7, content.size() - at);
            ASSERT_EQ(ManifestUpdateFile(&entry, content.data() + at, piece), SMF_OK);
        }
        ASSERT_EQ(ManifestCloseFile(&entry), SMF_OK) << ManifestGetDetail(ctx);
    }
}

// Runs one file through open, update and close on ctx; returns the first non-zero result.
inline int CheckFile(ManifestContext* ctx, const std::string& name, const std::string& content) {
    ManifestEntry entry;
    int result = ManifestOpenFile(ctx, &entry, name.data(), name.size(), false);
    if (result != SMF_OK)
        return result;
    result = ManifestUpdateFile(&entry, content.data(), content.size());
    if (result != SMF_OK)
        return result;
    return ManifestCloseFile(&entry);
}

inline std::string Text(const ManifestContext& ctx) {
    return std::string(ctx.TextView());
}

} // namespace torvak::test
