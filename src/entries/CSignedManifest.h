#pragma once

#include "entries/CDirEntry.h"
#include "io/CBufferedStream.h"
#include "io/CNullStream.h"

#include <string_view>

namespace torvak {

// The signature entry: the archive's signed manifest, stored as the regular-file entry
// "SIGNATURE.SMF" with mode 0x4180 at the end of a signed archive. While an archive is signed
// it carries the manifest text in memory and is archived like a file whose data come from
// there; while an archive is read it stands for the signature entry the reader found (listed,
// and written to disk only under the -manifest name). It never has a manifest line of its
// own: NeedsHash and IsHashValid stay false.
class CSignedManifest : public CDirEntry {
public:
    // name: "SIGNATURE.SMF" when writing; the name the reader presents when reading.
    CSignedManifest(RunContext& context, const std::string& name);
    ~CSignedManifest() override;

    bool IsManifest() const override { return true; }

    // Type "RG", mode 0x4180, size the text's length, date the current time, name length from
    // the archive name. Always true.
    bool Stat(EntryHeader& header) override;

    // Copies text into the entry's memory stream, positioned at its start, and makes that
    // stream the entry's data stream.
    void SetText(std::string_view text);

    // The memory stream and the null stream of the entry.
    CBufferedStream& MemoryStream() { return m_memory; }
    CNullStream& NullStream() { return m_null; }

private:
    CNullStream m_null;
    CBufferedStream m_memory;
};

} // namespace torvak
