#pragma once
// Result codes of the manifest library. Every manifest operation returns one of these;
// the first non-zero code of a context sticks, later messages only add detail text.

#include <string>

namespace torvak {

enum SmfResult : int {
    SMF_OK = 0,
    SMF_ERROR = 1,                  // a second message was recorded while no code was set
    SMF_ENOMEM = 2,                 // a name buffer or external manifest buffer could not be had
    SMF_EINVARG = 3,                // null context/handle, empty name, bad format or buffer
    SMF_ENOTIMPL = 4,               // reserved
    SMF_EINTERNAL = 5,              // a line could not be written, sign in read mode, ...
    SMF_EINIT = 6,                  // reserved
    SMF_EEOL = 7,                   // end of the body reached inside the name search
    SMF_ESIGNATURE = 8,             // signature invalid, signer unknown, time stamp failed
    SMF_EVYRLIB = 9,                // a call of the cryptographic library failed
    SMF_EDIGEST = 10,               // a digest differs
    SMF_EDIGESTLIB = 11,            // the hash layer failed or an algorithm name is invalid
    SMF_ELIBRARY = 12,              // the cryptographic library could not be loaded or is refused
    SMF_EENCODE = 13,               // Base64 encoding failed
    SMF_EDECODE = 14,               // Base64 decoding failed
    SMF_ECONV = 15,                 // a name could not be converted to UTF-8
    SMF_EPARSE = 16,                // a signed manifest could not be parsed
    SMF_EFILENOTFOUND = 17,         // a name is not in the manifest, a file cannot be opened
    SMF_EBODY_NOT_EQUAL = 18,       // two manifests differ
    SMF_ETSA = 19,                  // no time stamp authority given for signing
    SMF_ECRL = 20,                  // the CRL check failed
    SMF_ECRL_REVOKED = 21,          // a certificate is revoked
    SMF_ECRL_MISSING = 22,          // no CRL was given
    SMF_ECRL_OUTDATED = 23,         // the CRL is outdated
    SMF_ESIGNATURE_EXTERNAL = 24,   // verified with the caller's key, or no time stamp
    SMF_ESIGNATURE_VALIDATION = 25, // verified only with the validation key
    SMF_ESIGNATURE_UNKNOWN = 26,    // reserved
};

// The name of a result code ("SMF_EDIGEST"), or "SMF_UNKNOWN_ERROR" for any value that is
// not a code of the table above.
const char* ManifestResultName(int code);

} // namespace torvak
