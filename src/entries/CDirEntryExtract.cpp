// The extraction side of the entry objects (the data pass and the preparation of the output
// on disk). This build does not contain it yet: each operation refuses with a clear error so
// that nothing pretends to extract or verify.
#include "driver/CExcept.h"
#include "entries/CDirEntry.h"
#include "entries/CDirectory.h"

namespace torvak {

namespace {

[[noreturn]] void NotAvailable() {
    throw CExcept("TORVAK: extracting and verifying entries is not available in this build", 32,
                  false);
}

} // namespace

void CDirEntry::Process(ArchiveFile& /*archive*/) {
    NotAvailable();
}

void CDirEntry::Process(ArchiveFile& /*archive*/, bool /*hashOnly*/) {
    NotAvailable();
}

void CDirEntry::PrepareOutput() {
    NotAvailable();
}

void CDirectory::PrepareOutput() {
    NotAvailable();
}

} // namespace torvak
