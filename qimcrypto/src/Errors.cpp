/*
 * Turns failures into return codes and texts. Fail folds OpenSSL's queued error texts into the
 * message and throws VyrFailure, which Guard catches and passes to RecordFailure;
 * RecordSignerFailure stores a signer's failure without throwing. Each thread has one record slot.
 * A new failure overwrites it and nothing here clears it, so LastFailureText can still find the
 * text after later successful calls. Describe maps a code to a fixed line, with a generic text for
 * codes not in the table.
 */
#include "Errors.h"

#include <openssl/err.h>

#include <new>

namespace qimcr {

namespace {

// The latest failure recorded on this thread; rc 0 means nothing has been recorded yet.
struct LastFailure {
    int rc = 0;
    std::string text;
};

// thread_local, so concurrent callers each keep their own last failure and never see another
// thread's text.
thread_local LastFailure tLast;

struct Description {
    int rc;
    const char* text;
};

// Searched in order by Describe; each code appears once, so the first match is the only one, and a
// code absent here, such as 1, gets the generic text.
constexpr Description kDescriptions[] = {
    {0, "Success"},
    {2, "The data format is invalid or not supported"},
    {3, "No data was supplied"},
    {4, "Out of memory"},
    {5, "A signing operation could not be performed or failed"},
    {10, "The message digest algorithm is invalid"},
    {11, "Encoding failed"},
    {12, "Decoding failed"},
    {13, "Unknown error of the security toolkit"},
    {16, "The function is not available in the library"},
    {17, "Invalid function arguments"},
    {18, "Internal error of the library"},
    {19, "The message digest algorithm is not secure enough"},
    {20, "The certificate has expired or is not yet valid"},
    {22, "Signer is not known or not trusted *OR* Recipient not found (in address book/PSE)"},
    {23, "The profile (PSE) is not known"},
    {24, "The profile (PSE) is invalid"},
    {25, "Wrong or missing password for Profile (PSE)"},
    {26, "No certificate available"},
    {27, "The signature is not valid for the data"},
    {28, "This signer or recipient entry was not processed"},
    {31, "A certificate in the path has been revoked"},
    {40, "The certificate is invalid"},
    {41, "The certificate of the CRL signer is invalid"},
    {42, "The CRL is invalid"},
    {43, "No CRL found for the certificate"},
    {44, "CRL is outdated (CurrentTime>CRL.nextUpdate)"},
    {49, "The signature of the CRL could not be verified"},
    {53, "No signer information"},
    {81, "The certificate path could not be built"},
    {256, "Error decoding the PKCS7 structure"},
    {320, "Error decoding the time-stamp request"},
    {321, "Error decoding the time-stamp response"},
    {322, "Error decoding the time-stamp token"},
    {323, "Error decoding the time-stamp token info"},
    {324, "The time-stamp response holds no token"},
    {325, "The time-stamp token is invalid"},
    {326, "The time-stamp token info does not match the data"},
    {327, "The time-stamp authority did not grant the request"},
    {328, "The PKCS7 structure is not SignedData"},
    {329, "The PKCS7 SignedData is invalid"},
    {330, "The certificate of the time-stamp authority is invalid or not trusted"},
    {331, "The signer certificate had expired before the time stamp"},
    {332, "The PKCS7 SignerInfo is invalid"},
    {333, "The time stamp is from the future"},
    {334, "A time stamp is only supported for a single signer"},
    {335, "supplied PKCS7 does not contain an RFC3161 TimeStamp"},
    {336, "The time stamp is not fresh"},
    {337, "The time stamp lies outside the validity of the TSA certificate"},
};

} // namespace

// Pops every queued entry of this thread, oldest first, so a later failure does not pick up stale
// entries.
std::string TakeOpensslErrors() {
    std::string texts;
    const char* data = nullptr;
    int flags = 0;
    unsigned long code;
    // The call returns 0 once the queue is empty, which ends the loop; data and flags describe the
    // extra text attached to the popped entry.
    while ((code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        char buffer[256];
        // The text is truncated to fit the buffer and always terminated, so a long message is cut
        // at 255 characters.
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!texts.empty()) {
            texts += "; ";
        }
        texts += buffer;
        // Extra data is added only when OpenSSL marked it as a string and it is non-empty; two
        // entries, the first with data, give "A (x); B".
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0') {
            texts += " (";
            texts += data;
            texts += ")";
        }
    }
    return texts;
}

// The OpenSSL texts are taken at the throw, so they belong to this failure; Fail(24, "bad") with
// one queued entry E throws "bad [OpenSSL: E]".
void Fail(int rc, const std::string& text) {
    std::string full = text;
    const std::string openssl = TakeOpensslErrors();
    if (!openssl.empty()) {
        full += " [OpenSSL: " + openssl + "]";
    }
    throw VyrFailure{rc, full};
}

// Stores the text as given and leaves OpenSSL's queue alone, since Fail has already appended those
// texts.
void RecordFailure(int rc, const std::string& text) {
    tLast.rc = rc;
    tLast.text = text;
}

// Unlike RecordFailure, it drains the queue itself, because no throw and no Fail follow.
void RecordSignerFailure(int result, const std::string& text) {
    std::string full = text;
    const std::string openssl = TakeOpensslErrors();
    if (!openssl.empty()) {
        full += " [OpenSSL: " + openssl + "]";
    }
    // The caller sees 5 with this result; a text is wanted for either code.
    tLast.rc = result;
    tLast.text = full;
}

// Linear search over the small fixed table.
const char* Describe(int rc) {
    for (const auto& d : kDescriptions) {
        if (d.rc == rc) {
            return d.text;
        }
    }
    return "Unknown return code";
}

// A text is returned only when a failure with a non-empty text was recorded and its code fits rc.
bool LastFailureText(int rc, std::string& text) {
    if (tLast.rc == 0 || tLast.text.empty()) {
        return false;
    }
    // An rc of 5 accepts any recorded code, because signer failures are stored under the signer's
    // result; recorded 27, asked 5 gives the text, while asked 24 gives false.
    if (tLast.rc != rc && !(rc == 5 && tLast.rc != 0)) {
        return false;
    }
    // The record is copied and kept, so asking again returns the same text.
    text = tLast.text;
    return true;
}

} // namespace qimcr
