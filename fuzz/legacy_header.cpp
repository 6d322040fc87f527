// Fuzz target: the legacy text header parser and the target paths of the names it reads.
//
// The input is read as the beginning of a legacy archive. Whatever it holds, reading must end
// in a header or in a clean LegacyError; every entry's data offset lies after the previous
// one's; and every entry's target path below a fixed base is the base itself or a path under
// it without "", "." or ".." components, so no stored name can lead out of the extraction
// directory. The listing line and the normal form are run on every name as well.
#include "legacy/LegacyError.h"
#include "legacy/LegacyHeader.h"
#include "legacy/LegacyNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kBase = "/fuzz/base";
constexpr std::string_view kRelativeBase = "out";

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckContained(std::string_view base, const std::string& target) {
    if (target == base)
        return;
    Require(target.size() > base.size() + 1 && target.compare(0, base.size(), base) == 0 &&
            target[base.size()] == '/');
    std::string_view rest = std::string_view(target).substr(base.size() + 1);
    for (;;) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        Require(!component.empty() && component != "." && component != "..");
        Require(component.find('\\') == std::string_view::npos);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t pos = 0;
    // Varying read sizes exercise the line reader's refills.
    const size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
    torvak::LegacyLineReader reader([&](char* buffer, size_t room) -> size_t {
        const size_t n = std::min({room, chunk, input.size() - pos});
        input.copy(buffer, n, pos);
        pos += n;
        return n;
    });

    uint64_t lastOffset = 0;
    uint64_t lastSize = 0;
    try {
        const torvak::LegacyHeader header =
            torvak::ReadLegacyHeader(reader, [&](torvak::LegacyEntry& entry) {
                Require(entry.dataOffset == lastOffset + lastSize);
                lastOffset = entry.dataOffset;
                lastSize = entry.compressedSize;
                entry.target = torvak::LegacyTargetPath(kBase, entry.name);
                CheckContained(kBase, entry.target);
                CheckContained(kRelativeBase, torvak::LegacyTargetPath(kRelativeBase, entry.name));
                const std::string line = torvak::FormatLegacyListing(entry);
                Require(!line.empty() && line.back() == '\n');
                Require(!(entry.type == 'F' && entry.size > 0 && entry.compressedSize == 0));
            });
        Require(header.dataStart <= size);
    } catch (const torvak::LegacyError& error) {
        Require(error.code == torvak::LEGACY_E_HEADER_FORMAT);
    }

    // The name functions on the raw input as a name, joined to a base.
    const std::string name(input.substr(0, std::min<size_t>(input.size(), 512)));
    CheckContained(kBase, torvak::LegacyTargetPath(kBase, name));
    CheckContained(kRelativeBase, torvak::LegacyTargetPath(kRelativeBase, name));
    torvak::JoinLegacyName(kBase, torvak::NormalizeLegacyName(name));
    return 0;
}
