#pragma once
// The manifest library: builds a signed manifest file by file while an archive is written,
// signs it, loads and verifies signed manifests, checks files on disk against them and
// compares two manifests.
//
// A plain function layer: no operation throws. Every operation that takes a context accepts
// nullptr and then works on one process-wide default context. Each returns an SMF result code
// (SmfCodes.h) and leaves in the context the first non-zero code, the first non-zero return
// code of the cryptographic library, an error category and a detail text that collects the
// messages (see ManifestRecord.h for the rules); the commands turn those into messages and
// exit codes.
//
// Calling order when an archive is built: ManifestInit, then per regular file
// ManifestOpenFile, ManifestUpdateFile any number of times, ManifestCloseFile, then
// ManifestSign, then the text is taken from the context, then ManifestRelease. When an
// archive is checked: ManifestInit with "SHA256", "PKCS7-TSTAMP" and "SHA256", ManifestValidate
// with the signature entry's text, then per regular file ManifestOpenFile, ManifestUpdateFile,
// ManifestCloseFile (each compares), the getters, ManifestRelease. ManifestShutdown once at
// the end of the program.

#include "manifest/ManifestContext.h"
#include "manifest/SmfCodes.h"
#include "manifest/VyrCodes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvak {

// Names of the key stores the library uses when the caller names none.
inline constexpr const char* kManifestSigningPse = "NJZgrfmcpjznc";  // signing, validation
inline constexpr const char* kManifestVerificationPse = "DDFqnohpf"; // built-in verification
inline constexpr const char* kManifestLibraryMutexName = "QIMMANIFEST_VYR";

// Where the "CRL missing" and "CRL outdated" messages tell the user to fetch the CRL. An
// installation that runs its own CA points this at that CA's CRL bag.
inline constexpr const char* kManifestCrlDownloadAddress =
    "https://crl.torvak.invalid/crl/crlbag.p7s";

// Clears ctx, loads the cryptographic library on the first call of the process (library:
// its file name; null or empty: kDefaultCryptoLibraryName, looked for beside the
// executable first) and checks that it is acceptable,
// then sets the file hash algorithm (null: SHA256), the signature format (null or beginning
// with "PKCS7-TSTAMP": "PKCS7-TSTAMP"; beginning with "PKCS7": "PKCS7") and the signature
// hash algorithm (null: SHA256). Results: 0; 1 locks cannot be set up; 12 library not loaded
// or not acceptable; 11 unknown algorithm name; 3 unknown format.
int ManifestInit(ManifestContext* ctx, const char* library, const char* fileHash,
                 const char* format, const char* signatureHash);

// Starts hashing one file (native name in the local code page, name[0..length)). In a fresh
// or writing context the header is written first when the text is empty; in a reading
// context the file's line is looked up (17 when it is not listed). partialSearch also
// accepts a line whose name and the given name end alike (the shorter is the tail of the
// longer). Results: 0, 3 (null handle, empty name), 15 (name not convertible to UTF-8),
// 11 (hash setup), 17, 5 (header cannot be written).
int ManifestOpenFile(ManifestContext* ctx, ManifestEntry* entry, const char* name, size_t length,
                     bool partialSearch);

// Adds bytes to the file's digest. 0 for a handle not bound to a context; 3 null handle;
// 17 handle without name; 11 hash failure.
int ManifestUpdateFile(ManifestEntry* entry, const void* data, size_t length);

// Finishes the file's digest: in a writing context appends its body line, in a reading
// context compares it with the file's line, or with any of its lines when the name is listed
// more than once (10 when it differs: the context's SMF result code becomes 10 whatever it
// was). Frees the name buffer. Results: 0, 3, 17, 11, 10, 16 (no
// memory for the line), 5 (line cannot be written).
int ManifestCloseFile(ManifestEntry* entry);

// Ends the body of a writing context, signs header and body with the key store pse and pin
// and has the signature time-stamped by the authority at tsaUrl (through proxyUrl when
// given), then appends the signature block. With outLength given: when out holds the whole
// text it is copied and *outLength set to its length; *outLength == 0 asks for the length.
// Results: 0; 5 not a writing context; 3 bad format or output buffer; 16 no memory; 9 the
// cryptographic library failed or the time-stamp request cannot be set up; 19 no tsaUrl;
// 8 the time stamp failed; 13 Base64 failure.
int ManifestSign(ManifestContext* ctx, const char* pse, const char* pin, const char* tsaUrl,
                 const char* proxyUrl, char* out, uint64_t* outLength);

// Loads a signed manifest into ctx (reading mode), parses it and verifies its signature with
// the cryptographic library: against the caller's key store pse (with pin) when given, else
// the built-in verification key and, failing that, the validation key. With crl bytes the
// signer's and the time-stamp authority's certificates are checked against them. With
// checkLocalFiles every listed file is then digested from the working directory and compared.
// With signerNames the signer's subject and issuer are kept for the getters.
// Results: 0, or 3, 5, 8, 9, 10, 11, 14, 16, 17, 20-25 as the detail text explains.
int ManifestValidate(ManifestContext* ctx, const char* text, uint64_t length, const char* pse,
                     const char* pin, const uint8_t* crl, uint64_t crlLength, bool checkLocalFiles,
                     bool signerNames);

// ManifestValidate with signer names, without the check of local files.
int ManifestValidateSigned(ManifestContext* ctx, const char* text, uint64_t length, const char* pse,
                           const char* pin, const uint8_t* crl, uint64_t crlLength);

// ManifestValidate with signer names and with the check of local files.
int ManifestValidateLocal(ManifestContext* ctx, const char* text, uint64_t length, const char* pse,
                          const char* pin, const uint8_t* crl, uint64_t crlLength);

// Reads the external manifest file fileName (its header and body; a signature block is
// ignored) and compares it with the body of ctx (ManifestCompare). Results: 0, 3, 17 (file
// cannot be opened, or a name missing), 2, 16 (not parsable), 18, 10.
int ManifestCompareExternal(ManifestContext* ctx, const char* fileName);

// Compares the body of internal with that of external: equal when the bytes agree (the
// external body may be one or two bytes longer) or when every external line has a line of
// the same name and digest in internal. Results: 0, 3, 17, 18, 10.
int ManifestCompare(ManifestContext* internal, ManifestContext* external);

// Frees what the context owns (heap block, texts, line list); the library stays loaded.
void ManifestRelease(ManifestContext* ctx);

// Releases the default context and unloads the cryptographic library. 1 when a lock cannot
// be taken.
int ManifestShutdown();

// The first SMF result code; the first VYR return code.
int ManifestGetResult(ManifestContext* ctx);
int ManifestGetVyrResult(ManifestContext* ctx);
// The detail text, or "".
const char* ManifestGetDetail(ManifestContext* ctx);
// The error category when a detail text exists, else 0.
uint32_t ManifestGetCategory(ManifestContext* ctx);
// "OK", "LOGGABLE_WARNING", "ERROR" or "WARNING" for the context's category.
const char* ManifestCategoryName(ManifestContext* ctx);

// The signer type ("QIM software", "QIM validation", "External", "Unknown signer"), the
// signer's identifier and the issuer of its certificate, or "NULL". Each first drops minor
// messages: with a detail text, no VYR return code and an SMF result code of at most 5, the
// detail text is freed and the code reset to 0.
const char* ManifestGetSignerType(ManifestContext* ctx);
const char* ManifestGetSubject(ManifestContext* ctx);
const char* ManifestGetIssuer(ManifestContext* ctx);

} // namespace torvak
