/*
 * Loads the signing library at run time and exposes its entry points as methods. Load opens either
 * the given name or the default name, trying it beside the program first and then through the
 * loader's search, and Resolve binds every entry point by name while listing the missing ones.
 * Each wrapper method calls its bound entry point or returns the not-available code when it is
 * missing, so a partly loaded library still answers every call. Init marks the library as
 * initialised, and Unload calls its shutdown only then before closing it and clearing every bound
 * pointer. Check reads the version record to decide whether the library is accepted.
 */
#include "manifest/CryptoLibrary.h"

#include "manifest/VyrCodes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace torvak {

// The file name tried beside the program, and then through the loader, when Load gets no name.
const char* const kDefaultCryptoLibraryName = "libqimcrypto.so";

namespace {

constexpr int kNotAvailable = VYR_API_SECTK_FUNCTION_NOT_AVAIL;

// Calls fn(args...) when the entry point was resolved, else reports it missing.
template <class Fn, class... Args> int CallOr16(Fn fn, Args... args) {
    // The not-available code is returned without touching any output pointer the arguments carry.
    return fn != nullptr ? fn(args...) : kNotAvailable;
}

// Loads fn from the library under name; records the name when it is missing.
template <class Fn>
void Bind(const platform::DynamicLibrary& library, const char* name, Fn& fn,
          std::vector<std::string>& missing) {
    // A symbol that is not found leaves fn null, which CallOr16 later turns into the not-available
    // code.
    fn = reinterpret_cast<Fn>(library.Symbol(name));
    if (fn == nullptr) {
        missing.emplace_back(name);
    }
}

} // namespace

CryptoLibrary::~CryptoLibrary() {
    Unload();
}

CryptoLibrary::LoadResult CryptoLibrary::Load(const std::string& name,
                                              const std::string& executableDir) {
    // A library already open is shut down and closed first, so Load can be called again with
    // another name.
    Unload();
    error_.clear();
    if (name.empty()) {
        // The copy installed beside the program first, then whatever the loader finds.
        const std::string beside =
            executableDir.empty() ? std::string() : executableDir + "/" + kDefaultCryptoLibraryName;
        // An empty executable directory skips the attempt beside the program; when every attempt
        // fails, the loader's error text is kept in error_.
        if (!beside.empty() && library_.Open(beside)) {
            path_ = beside;
        } else if (library_.Open(kDefaultCryptoLibraryName)) {
            path_ = kDefaultCryptoLibraryName;
        }
    } else if (library_.Open(name)) {
        path_ = name;
    }
    if (!library_.IsOpen()) {
        error_ = library_.Error();
        return LoadResult::NotLoaded;
    }
    // Loaded means every entry point was found. LoadedPartly still leaves the found ones usable,
    // with the names of the others in missing_.
    Resolve();
    return missing_.empty() ? LoadResult::Loaded : LoadResult::LoadedPartly;
}

void CryptoLibrary::Resolve() {
    // Cleared first so that names from an earlier load do not remain.
    missing_.clear();
    Bind(library_, "qimcr_get_version", entry_.getVersion, missing_);
    Bind(library_, "qimcr_init", entry_.init, missing_);
    Bind(library_, "qimcr_done", entry_.done, missing_);
    Bind(library_, "VyrSecTKLastErrorInfo", entry_.lastErrorInfo, missing_);
    Bind(library_, "VyrEncode", entry_.encode, missing_);
    Bind(library_, "VyrDELVyrOctetstring", entry_.delOctets, missing_);
    Bind(library_, "VyrNEWSigRcpVyrInfo", entry_.newInfo, missing_);
    Bind(library_, "VyrINSSigRcpVyrInfo", entry_.insInfo, missing_);
    Bind(library_, "VyrDELSigRcpVyrInfo", entry_.delInfo, missing_);
    Bind(library_, "VyrDELSigRcpVyrInfoList", entry_.delInfoList, missing_);
    Bind(library_, "VyrSign", entry_.sign, missing_);
    Bind(library_, "VyrVerify", entry_.verify, missing_);
    Bind(library_, "VyrCertfromASN1", entry_.certFromAsn1, missing_);
    Bind(library_, "VyrParseCertificate", entry_.parseCert, missing_);
    Bind(library_, "VyrFreeCertificate", entry_.freeCert, missing_);
    Bind(library_, "VyrDecodeCrlArray", entry_.decodeCrls, missing_);
    Bind(library_, "VyrFreeCrlArray", entry_.freeCrls, missing_);
    Bind(library_, "VyrCheckCertWithCrlArray", entry_.checkCrls, missing_);
    Bind(library_, "VyrGetTimeStampReq", entry_.timeStampReq, missing_);
    Bind(library_, "VyrAddTimeStampResp", entry_.addTimeStampResp, missing_);
}

void CryptoLibrary::Unload() {
    // The shutdown entry point is called only after a successful Init, and only when the version
    // record's first 32-bit field is above 7; otherwise the library is closed without it.
    if (library_.IsOpen() && initialised_ && entry_.done != nullptr &&
        entry_.getVersion != nullptr) {
        const QIMCR_VERSION* record = nullptr;
        uint32_t major = 0;
        if (entry_.getVersion(&record) == 0 && record != nullptr) {
            // The first four bytes of the record are read as the major version; a failed version
            // call leaves it 0, which skips the shutdown.
            std::memcpy(&major, record, sizeof major);
        }
        if (major > 7) {
            entry_.done();
        }
    }
    library_.Close();
    // Resetting the table makes every wrapper return the not-available code until the next Load.
    entry_ = EntryPoints();
    path_.clear();
    missing_.clear();
    initialised_ = false;
}

CryptoLibrary::Acceptance CryptoLibrary::Check(int& patchLevel) const {
    // Stays 0 whenever the record is missing or lacks the product pointer.
    patchLevel = 0;
    const QIMCR_VERSION* record = nullptr;
    if (entry_.getVersion == nullptr || entry_.getVersion(&record) != 0 || record == nullptr) {
        return Acceptance::NotQimcrypto;
    }
    // Read by byte offset, as the record is defined: patch level at 12, record size at 40,
    // the product pointer at 56 (present only when the size says so).
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    uint32_t patch = 0;
    uint32_t size = 0;
    std::memcpy(&patch, bytes + 12, sizeof patch);
    std::memcpy(&size, bytes + 40, sizeof size);
    // A record too small to hold the product pointer, or one whose pointer is null, is not
    // accepted.
    if (size < 56) {
        return Acceptance::NotQimcrypto;
    }
    const void* product = nullptr;
    std::memcpy(&product, bytes + 56, sizeof product);
    if (product == nullptr) {
        return Acceptance::NotQimcrypto;
    }
    patchLevel = static_cast<int>(patch);
    // A level equal to kMinPatchLevel is accepted; any lower one gives PatchLevelTooLow, with the
    // level found left in patchLevel.
    return patchLevel < kMinPatchLevel ? Acceptance::PatchLevelTooLow : Acceptance::Accepted;
}

std::string CryptoLibrary::AcceptanceMessage(Acceptance acceptance, int patchLevel) {
    switch (acceptance) {
    case Acceptance::Accepted:
        return std::string();
    case Acceptance::NotQimcrypto:
        return "Manifest verification library must be QIMCRYPTOLIB";
    case Acceptance::PatchLevelTooLow: {
        char text[160];
        std::snprintf(text, sizeof text,
                      "QIMCRYPTOLIB patch level for software signatures must be %d but it is "
                      "%d. Please update.",
                      kMinPatchLevel, patchLevel);
        return text;
    }
    }
    // Reached only for a value outside the enumeration, and it gives no message, as Accepted does.
    return std::string();
}

int CryptoLibrary::Init() {
    // A missing init entry point gives the not-available code and leaves the library
    // uninitialised, so Unload will not call its shutdown.
    const int rc = CallOr16(entry_.init);
    initialised_ = rc == 0;
    return rc;
}

std::string CryptoLibrary::ErrorText(int code) const {
    // For this fixed set of codes, the text comes from the local description table without asking
    // the library.
    if ((code >= 0 && code <= 4) || code == 6 || code == 10 || (code >= 16 && code <= 18)) {
        return VyrCodeDescription(code);
    }
    VyrOctetstring* shortText = nullptr;
    VyrOctetstring* detail = nullptr;
    // Goes through the wrapper, so a missing entry point also gives the fixed failure text.
    if (VyrSecTKLastErrorInfo(code, &shortText, &detail) != 0) {
        return "VyrSupLastErrorInfo failed";
    }
    std::string text;
    // The detail text is preferred, then the short text, then the local description when both are
    // empty.
    if (detail != nullptr && detail->length > 0) {
        text.assign(reinterpret_cast<const char*>(detail->data), detail->length);
    } else if (shortText != nullptr && shortText->length > 0) {
        text.assign(reinterpret_cast<const char*>(shortText->data), shortText->length);
    } else {
        text = VyrCodeDescription(code);
    }
    // Both strings are handed to the library's delete entry point, whichever was used and also
    // when null.
    VyrDELVyrOctetstring(shortText);
    VyrDELVyrOctetstring(detail);
    return text;
}

bool CryptoLibrary::Has(const char* entryPoint) const {
    // Looks the name up in the open library directly rather than in the bound table, so it answers
    // for any entry point name, including ones Resolve does not bind.
    return library_.Symbol(entryPoint) != nullptr;
}

int CryptoLibrary::VyrEncode(const char* format, const unsigned char* content, size_t length,
                             VyrOctetstring** out) const {
    return CallOr16(entry_.encode, format, content, length, out);
}

int CryptoLibrary::VyrDELVyrOctetstring(VyrOctetstring* octets) const {
    return CallOr16(entry_.delOctets, octets);
}

int CryptoLibrary::VyrNEWSigRcpVyrInfo(const char* id, const char* pseName, const char* pin,
                                       int result, VyrSigRcpInfo** info) const {
    return CallOr16(entry_.newInfo, id, pseName, pin, result, info);
}

int CryptoLibrary::VyrINSSigRcpVyrInfo(VyrSigRcpInfo** list, VyrSigRcpInfo* info) const {
    return CallOr16(entry_.insInfo, list, info);
}

int CryptoLibrary::VyrDELSigRcpVyrInfo(VyrSigRcpInfo* info) const {
    return CallOr16(entry_.delInfo, info);
}

int CryptoLibrary::VyrDELSigRcpVyrInfoList(VyrSigRcpInfo* list) const {
    return CallOr16(entry_.delInfoList, list);
}

int CryptoLibrary::VyrSign(const char* format, const char* hashName, int includeCerts, int detached,
                           const VyrOctetstring* content, VyrSigRcpInfo* signers,
                           VyrOctetstring** signature) const {
    return CallOr16(entry_.sign, format, hashName, includeCerts, detached, content, signers,
                    signature);
}

int CryptoLibrary::VyrVerify(const char* format, int detached, const VyrOctetstring* signature,
                             const VyrOctetstring* content, const char* pseName, const char* pin,
                             VyrSigRcpInfo** signers) const {
    return CallOr16(entry_.verify, format, detached, signature, content, pseName, pin, signers);
}

int CryptoLibrary::VyrCertfromASN1(const unsigned char* der, size_t length,
                                   VyrCertificate** cert) const {
    return CallOr16(entry_.certFromAsn1, der, length, cert);
}

int CryptoLibrary::VyrParseCertificate(const VyrCertificate* cert, const char* field,
                                       VyrOctetstring** value) const {
    return CallOr16(entry_.parseCert, cert, field, value);
}

int CryptoLibrary::VyrFreeCertificate(VyrCertificate* cert) const {
    return CallOr16(entry_.freeCert, cert);
}

int CryptoLibrary::VyrDecodeCrlArray(const unsigned char* bytes, size_t length,
                                     VyrCrlArray** crls) const {
    return CallOr16(entry_.decodeCrls, bytes, length, crls);
}

int CryptoLibrary::VyrFreeCrlArray(VyrCrlArray* crls) const {
    return CallOr16(entry_.freeCrls, crls);
}

int CryptoLibrary::VyrCheckCertWithCrlArray(const VyrCertificate* cert, const VyrCrlArray* crls,
                                            int chain, const char* pseName, const char* pin,
                                            const char* signingTime, int* revocationReason) const {
    return CallOr16(entry_.checkCrls, cert, crls, chain, pseName, pin, signingTime,
                    revocationReason);
}

int CryptoLibrary::VyrGetTimeStampReq(const char* format, const char* hashName, int certReq,
                                      const VyrOctetstring* signature,
                                      VyrOctetstring** request) const {
    return CallOr16(entry_.timeStampReq, format, hashName, certReq, signature, request);
}

int CryptoLibrary::VyrAddTimeStampResp(const char* format, const VyrOctetstring* signature,
                                       const VyrOctetstring* request,
                                       const VyrOctetstring* response, const char* pseName,
                                       const char* pin, VyrOctetstring** signatureOut,
                                       VyrSigRcpInfo** tsaSigner) const {
    return CallOr16(entry_.addTimeStampResp, format, signature, request, response, pseName, pin,
                    signatureOut, tsaSigner);
}

int CryptoLibrary::VyrSecTKLastErrorInfo(int code, VyrOctetstring** shortText,
                                         VyrOctetstring** detailText) const {
    return CallOr16(entry_.lastErrorInfo, code, shortText, detailText);
}

} // namespace torvak
