#pragma once
// The entry points of the cryptographic library that the manifest library calls, resolved by
// name from the loaded library. A missing entry point is tolerated at load time; calling it
// gives VYR_API_SECTK_FUNCTION_NOT_AVAIL (16).

#include "qimcrypto.h"

#include <cstddef>
#include <string>

namespace torvak {

class VyrLibrary {
public:
    // Looks a symbol up by name in the loaded library; nullptr when it is missing.
    using Resolver = void* (*)(void* handle, const char* name);

    // Resolves every entry point through resolve. Returns the number of names that were not
    // found (0: all of them), and lists them in missing (blank-separated).
    int Bind(Resolver resolve, void* handle, std::string& missing);

    // Forgets every entry point.
    void Unbind();

    bool Has(const char* name) const;

    // The library's version record, or nullptr when the entry point is missing or fails.
    const QIMCR_VERSION* Version() const;

    int Init() const;
    int Done() const;
    int LastErrorInfo(int rc, VyrOctetstring** shortText, VyrOctetstring** detailText) const;
    int Encode(const char* format, const unsigned char* content, size_t length,
               VyrOctetstring** out) const;
    int DeleteOctets(VyrOctetstring* octets) const;
    int NewSigner(const char* id, const char* pse, const char* pin, int result,
                  VyrSigRcpInfo** info) const;
    int InsertSigner(VyrSigRcpInfo** list, VyrSigRcpInfo* info) const;
    int DeleteSigner(VyrSigRcpInfo* info) const;
    int DeleteSignerList(VyrSigRcpInfo* list) const;
    int Sign(const char* format, const char* hash, int includeCerts, int detached,
             const VyrOctetstring* content, VyrSigRcpInfo* signers,
             VyrOctetstring** signature) const;
    int Verify(const char* format, int detached, const VyrOctetstring* signature,
               const VyrOctetstring* content, const char* pse, const char* pin,
               VyrSigRcpInfo** signers) const;
    int CertFromAsn1(const unsigned char* der, size_t length, VyrCertificate** cert) const;
    int ParseCertificate(const VyrCertificate* cert, const char* field,
                         VyrOctetstring** value) const;
    int FreeCertificate(VyrCertificate* cert) const;
    int DecodeCrlArray(const unsigned char* bytes, size_t length, VyrCrlArray** crls) const;
    int FreeCrlArray(VyrCrlArray* crls) const;
    int CheckCertWithCrlArray(const VyrCertificate* cert, const VyrCrlArray* crls, int chain,
                              const char* pse, const char* pin, const char* signingTime,
                              int* reason) const;
    int GetTimeStampReq(const char* format, const char* hash, int certReq,
                        const VyrOctetstring* signature, VyrOctetstring** request) const;
    int AddTimeStampResp(const char* format, const VyrOctetstring* signature,
                         const VyrOctetstring* request, const VyrOctetstring* response,
                         const char* pse, const char* pin, VyrOctetstring** signatureOut,
                         VyrSigRcpInfo** tsaSigner) const;

private:
    qimcr_get_version_fn getVersion_ = nullptr;
    qimcr_init_fn init_ = nullptr;
    qimcr_done_fn done_ = nullptr;
    VyrSecTKLastErrorInfo_fn lastErrorInfo_ = nullptr;
    VyrEncode_fn encode_ = nullptr;
    VyrDELVyrOctetstring_fn deleteOctets_ = nullptr;
    VyrNEWSigRcpVyrInfo_fn newSigner_ = nullptr;
    VyrINSSigRcpVyrInfo_fn insertSigner_ = nullptr;
    VyrDELSigRcpVyrInfo_fn deleteSigner_ = nullptr;
    VyrDELSigRcpVyrInfoList_fn deleteSignerList_ = nullptr;
    VyrSign_fn sign_ = nullptr;
    VyrVerify_fn verify_ = nullptr;
    VyrCertfromASN1_fn certFromAsn1_ = nullptr;
    VyrParseCertificate_fn parseCertificate_ = nullptr;
    VyrFreeCertificate_fn freeCertificate_ = nullptr;
    VyrDecodeCrlArray_fn decodeCrlArray_ = nullptr;
    VyrFreeCrlArray_fn freeCrlArray_ = nullptr;
    VyrCheckCertWithCrlArray_fn checkCertWithCrlArray_ = nullptr;
    VyrGetTimeStampReq_fn getTimeStampReq_ = nullptr;
    VyrAddTimeStampResp_fn addTimeStampResp_ = nullptr;
};

} // namespace torvak
