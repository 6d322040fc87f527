#pragma once
// The cryptographic library loaded at run time: finding and loading the file, resolving its
// entry points by name, the acceptance check of its version record, and calls that fail with
// VYR_API_SECTK_FUNCTION_NOT_AVAIL (16) when the library lacks the entry point.
//
// Each member named after an entry point takes the entry point's arguments (qimcrypto.h) and
// returns its VYR code. Nothing here throws.

#include "platform/DynamicLibrary.h"
#include <qimcrypto.h>

#include <string>
#include <vector>

namespace torvak {

// The library's default file name on this platform (shown by the usage text too).
extern const char* const kDefaultCryptoLibraryName;

class CryptoLibrary {
public:
    enum class LoadResult {
        Loaded,       // every entry point was found
        LoadedPartly, // the file loaded, some entry points are missing (MissingEntryPoints)
        NotLoaded,    // the file could not be loaded (LoadError)
    };

    enum class Acceptance {
        Accepted,
        NotQimcrypto,     // no usable version record
        PatchLevelTooLow, // patch level below kMinPatchLevel
    };

    static constexpr int kMinPatchLevel = 35;

    CryptoLibrary() = default;
    CryptoLibrary(const CryptoLibrary&) = delete;
    CryptoLibrary& operator=(const CryptoLibrary&) = delete;
    ~CryptoLibrary();

    // Loads the library. An empty name means the default name, looked for first in
    // executableDir (normally platform::ExecutableDirectory()), then by the system loader's
    // search path; any other name is loaded as given. Unloads a library loaded before.
    LoadResult Load(const std::string& name, const std::string& executableDir);

    // Calls qimcr_done when Init succeeded and the version's major number is above 7, then
    // unloads the library and forgets its entry points.
    void Unload();

    bool IsLoaded() const { return library_.IsOpen(); }
    const std::string& LoadedPath() const { return path_; }
    const std::string& LoadError() const { return error_; }
    const std::vector<std::string>& MissingEntryPoints() const { return missing_; }

    // The acceptance check of the version record: qimcr_get_version must give a record with
    // a 32-bit value of at least 56 at byte 40 and a non-null pointer at byte 56; its patch
    // level (32-bit at byte 12) must be at least kMinPatchLevel. patchLevel receives the
    // level read (0 when there is no record).
    Acceptance Check(int& patchLevel) const;

    // The message for a failed check ("" for Accepted).
    static std::string AcceptanceMessage(Acceptance acceptance, int patchLevel);

    // qimcr_init; Unload calls qimcr_done only after it succeeded.
    int Init();

    // The readable text for a failed call with code (or a signer's result): the codes 0 to
    // 4, 6, 10 and 16 to 18 are described by the VYR table; others are asked of
    // VyrSecTKLastErrorInfo (its detailed text, else its short text, else the table's);
    // "VyrSupLastErrorInfo failed" when that call fails.
    std::string ErrorText(int code) const;

    int VyrEncode(const char* format, const unsigned char* content, size_t length,
                  VyrOctetstring** out) const;
    int VyrDELVyrOctetstring(VyrOctetstring* octets) const;
    int VyrNEWSigRcpVyrInfo(const char* id, const char* pseName, const char* pin, int result,
                            VyrSigRcpInfo** info) const;
    int VyrINSSigRcpVyrInfo(VyrSigRcpInfo** list, VyrSigRcpInfo* info) const;
    int VyrDELSigRcpVyrInfo(VyrSigRcpInfo* info) const;
    int VyrDELSigRcpVyrInfoList(VyrSigRcpInfo* list) const;
    int VyrSign(const char* format, const char* hashName, int includeCerts, int detached,
                const VyrOctetstring* content, VyrSigRcpInfo* signers,
                VyrOctetstring** signature) const;
    int VyrVerify(const char* format, int detached, const VyrOctetstring* signature,
                  const VyrOctetstring* content, const char* pseName, const char* pin,
                  VyrSigRcpInfo** signers) const;
    int VyrCertfromASN1(const unsigned char* der, size_t length, VyrCertificate** cert) const;
    int VyrParseCertificate(const VyrCertificate* cert, const char* field,
                            VyrOctetstring** value) const;
    int VyrFreeCertificate(VyrCertificate* cert) const;
    int VyrDecodeCrlArray(const unsigned char* bytes, size_t length, VyrCrlArray** crls) const;
    int VyrFreeCrlArray(VyrCrlArray* crls) const;
    int VyrCheckCertWithCrlArray(const VyrCertificate* cert, const VyrCrlArray* crls, int chain,
                                 const char* pseName, const char* pin, const char* signingTime,
                                 int* revocationReason) const;
    int VyrGetTimeStampReq(const char* format, const char* hashName, int certReq,
                           const VyrOctetstring* signature, VyrOctetstring** request) const;
    int VyrAddTimeStampResp(const char* format, const VyrOctetstring* signature,
                            const VyrOctetstring* request, const VyrOctetstring* response,
                            const char* pseName, const char* pin, VyrOctetstring** signatureOut,
                            VyrSigRcpInfo** tsaSigner) const;
    int VyrSecTKLastErrorInfo(int code, VyrOctetstring** shortText,
                              VyrOctetstring** detailText) const;

    // True when the loaded library has the entry point (for callers that report a missing
    // one by name before calling it).
    bool Has(const char* entryPoint) const;

private:
    struct EntryPoints {
        qimcr_get_version_fn getVersion = nullptr;
        qimcr_init_fn init = nullptr;
        qimcr_done_fn done = nullptr;
        VyrSecTKLastErrorInfo_fn lastErrorInfo = nullptr;
        VyrEncode_fn encode = nullptr;
        VyrDELVyrOctetstring_fn delOctets = nullptr;
        VyrNEWSigRcpVyrInfo_fn newInfo = nullptr;
        VyrINSSigRcpVyrInfo_fn insInfo = nullptr;
        VyrDELSigRcpVyrInfo_fn delInfo = nullptr;
        VyrDELSigRcpVyrInfoList_fn delInfoList = nullptr;
        VyrSign_fn sign = nullptr;
        VyrVerify_fn verify = nullptr;
        VyrCertfromASN1_fn certFromAsn1 = nullptr;
        VyrParseCertificate_fn parseCert = nullptr;
        VyrFreeCertificate_fn freeCert = nullptr;
        VyrDecodeCrlArray_fn decodeCrls = nullptr;
        VyrFreeCrlArray_fn freeCrls = nullptr;
        VyrCheckCertWithCrlArray_fn checkCrls = nullptr;
        VyrGetTimeStampReq_fn timeStampReq = nullptr;
        VyrAddTimeStampResp_fn addTimeStampResp = nullptr;
    };

    void Resolve();

    platform::DynamicLibrary library_;
    EntryPoints entry_;
    std::string path_;
    std::string error_;
    std::vector<std::string> missing_;
    bool initialised_ = false;
};

} // namespace torvak
