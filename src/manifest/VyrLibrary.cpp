/*
 * Holds one function pointer per entry point of the cryptographic library and forwards each
 * wrapper call to it. Bind fills the pointers through a resolver supplied by the caller and
 * records absent names instead of failing. Unbind resets every pointer to null. Every forwarding
 * method goes through Call, so a pointer left null by a failed lookup or by Unbind yields code 16
 * instead of a call through null. Version differs: it reports a missing or failing entry point as
 * nullptr.
 */
#include "manifest/VyrLibrary.h"

#include <cstring>
#include <type_traits>

namespace torvak {

namespace {

// Must equal VYR_API_SECTK_FUNCTION_NOT_AVAIL in VyrCodes.h, the code the header promises for a
// missing entry point.
constexpr int kMissing = 16; // VYR_API_SECTK_FUNCTION_NOT_AVAIL

// Args are taken by value and passed on unchanged; whatever the entry point returns must convert
// to int.
template <typename F, typename... Args> int Call(F function, Args... args) {
    return function != nullptr ? function(args...) : kMissing;
}

} // namespace

// Resolves all twenty names on each call, so binding again overwrites every earlier pointer; a
// name that is not found stores nullptr into its slot.
int VyrLibrary::Bind(Resolver resolve, void* handle, std::string& missing) {
    int count = 0;
    missing.clear();
    // The generic lambda deduces slot per member, so one body serves every function pointer type;
    // for example, with qimcr_init and VyrSign absent, count ends at 2 and missing is "qimcr_init
    // VyrSign".
    auto bind = [&](auto& slot, const char* name) {
        using Pointer = std::remove_reference_t<decltype(slot)>;
        void* symbol = resolve(handle, name);
        if (symbol == nullptr) {
            ++count;
            // The blank goes only between names, so missing never starts or ends with one.
            if (!missing.empty())
                missing.push_back(' ');
            missing.append(name);
        }
        // Function pointers from the loader come back as object pointers.
        std::memcpy(&slot, &symbol, sizeof slot);
        // Checked at compile time for each slot type; the memcpy above copies sizeof slot bytes
        // out of a void*, which needs the two sizes to match.
        static_assert(sizeof(Pointer) == sizeof(void*));
    };
    bind(getVersion_, "qimcr_get_version");
    bind(init_, "qimcr_init");
    bind(done_, "qimcr_done");
    bind(lastErrorInfo_, "VyrSecTKLastErrorInfo");
    bind(encode_, "VyrEncode");
    bind(deleteOctets_, "VyrDELVyrOctetstring");
    bind(newSigner_, "VyrNEWSigRcpVyrInfo");
    bind(insertSigner_, "VyrINSSigRcpVyrInfo");
    bind(deleteSigner_, "VyrDELSigRcpVyrInfo");
    bind(deleteSignerList_, "VyrDELSigRcpVyrInfoList");
    bind(sign_, "VyrSign");
    bind(verify_, "VyrVerify");
    bind(certFromAsn1_, "VyrCertfromASN1");
    bind(parseCertificate_, "VyrParseCertificate");
    bind(freeCertificate_, "VyrFreeCertificate");
    bind(decodeCrlArray_, "VyrDecodeCrlArray");
    bind(freeCrlArray_, "VyrFreeCrlArray");
    bind(checkCertWithCrlArray_, "VyrCheckCertWithCrlArray");
    bind(getTimeStampReq_, "VyrGetTimeStampReq");
    bind(addTimeStampResp_, "VyrAddTimeStampResp");
    return count;
}

// Assigning a default-constructed object resets every pointer to nullptr through the member
// initialisers, after which each wrapper returns 16.
void VyrLibrary::Unbind() {
    *this = VyrLibrary();
}

// Answers only for the four names tested here; any other name gives false even when it was bound.
// name must not be null, because strcmp reads it.
bool VyrLibrary::Has(const char* name) const {
    if (std::strcmp(name, "VyrGetTimeStampReq") == 0)
        return getTimeStampReq_ != nullptr;
    if (std::strcmp(name, "VyrAddTimeStampResp") == 0)
        return addTimeStampResp_ != nullptr;
    if (std::strcmp(name, "VyrSecTKLastErrorInfo") == 0)
        return lastErrorInfo_ != nullptr;
    if (std::strcmp(name, "qimcr_done") == 0)
        return done_ != nullptr;
    return false;
}

// A nonzero return from the entry point counts as failure; on success the record pointer filled in
// by the library is returned as it is.
const QIMCR_VERSION* VyrLibrary::Version() const {
    const QIMCR_VERSION* record = nullptr;
    if (getVersion_ == nullptr || getVersion_(&record) != 0)
        return nullptr;
    return record;
}

int VyrLibrary::Init() const {
    return Call(init_);
}

int VyrLibrary::Done() const {
    return Call(done_);
}

int VyrLibrary::LastErrorInfo(int rc, VyrOctetstring** shortText,
                              VyrOctetstring** detailText) const {
    return Call(lastErrorInfo_, rc, shortText, detailText);
}

int VyrLibrary::Encode(const char* format, const unsigned char* content, size_t length,
                       VyrOctetstring** out) const {
    return Call(encode_, format, content, length, out);
}

int VyrLibrary::DeleteOctets(VyrOctetstring* octets) const {
    return Call(deleteOctets_, octets);
}

int VyrLibrary::NewSigner(const char* id, const char* pse, const char* pin, int result,
                          VyrSigRcpInfo** info) const {
    return Call(newSigner_, id, pse, pin, result, info);
}

int VyrLibrary::InsertSigner(VyrSigRcpInfo** list, VyrSigRcpInfo* info) const {
    return Call(insertSigner_, list, info);
}

int VyrLibrary::DeleteSigner(VyrSigRcpInfo* info) const {
    return Call(deleteSigner_, info);
}

int VyrLibrary::DeleteSignerList(VyrSigRcpInfo* list) const {
    return Call(deleteSignerList_, list);
}

int VyrLibrary::Sign(const char* format, const char* hash, int includeCerts, int detached,
                     const VyrOctetstring* content, VyrSigRcpInfo* signers,
                     VyrOctetstring** signature) const {
    return Call(sign_, format, hash, includeCerts, detached, content, signers, signature);
}

int VyrLibrary::Verify(const char* format, int detached, const VyrOctetstring* signature,
                       const VyrOctetstring* content, const char* pse, const char* pin,
                       VyrSigRcpInfo** signers) const {
    return Call(verify_, format, detached, signature, content, pse, pin, signers);
}

int VyrLibrary::CertFromAsn1(const unsigned char* der, size_t length, VyrCertificate** cert) const {
    return Call(certFromAsn1_, der, length, cert);
}

int VyrLibrary::ParseCertificate(const VyrCertificate* cert, const char* field,
                                 VyrOctetstring** value) const {
    return Call(parseCertificate_, cert, field, value);
}

int VyrLibrary::FreeCertificate(VyrCertificate* cert) const {
    return Call(freeCertificate_, cert);
}

int VyrLibrary::DecodeCrlArray(const unsigned char* bytes, size_t length,
                               VyrCrlArray** crls) const {
    return Call(decodeCrlArray_, bytes, length, crls);
}

int VyrLibrary::FreeCrlArray(VyrCrlArray* crls) const {
    return Call(freeCrlArray_, crls);
}

int VyrLibrary::CheckCertWithCrlArray(const VyrCertificate* cert, const VyrCrlArray* crls,
                                      int chain, const char* pse, const char* pin,
                                      const char* signingTime, int* reason) const {
    return Call(checkCertWithCrlArray_, cert, crls, chain, pse, pin, signingTime, reason);
}

int VyrLibrary::GetTimeStampReq(const char* format, const char* hash, int certReq,
                                const VyrOctetstring* signature, VyrOctetstring** request) const {
    return Call(getTimeStampReq_, format, hash, certReq, signature, request);
}

int VyrLibrary::AddTimeStampResp(const char* format, const VyrOctetstring* signature,
                                 const VyrOctetstring* request, const VyrOctetstring* response,
                                 const char* pse, const char* pin, VyrOctetstring** signatureOut,
                                 VyrSigRcpInfo** tsaSigner) const {
    return Call(addTimeStampResp_, format, signature, request, response, pse, pin, signatureOut,
                tsaSigner);
}

} // namespace torvak
