/*
 * Runs one time-stamp request under a process-wide lock. The library builds a query from the
 * caller's signature, HttpExchange sends it to the TSA URL and returns the reply, and the library
 * merges the reply into the signature to give request.result. Run performs the three steps and
 * returns 0, 12 for a library failure or a missing library function, or the exchange's own code.
 * SmfUtilTimestampRequest turns that code and the collected messages into request.errorCode and
 * request.errorText. At trace level 3 each intermediate buffer is also dumped to files.
 */
#include "manifest/SmfUtilTimestamp.h"

#include "manifest/ManifestBase64.h"
#include "manifest/ManifestTrace.h"
#include "manifest/VyrCodes.h"
#include "platform/NewFile.h"
#include "platform/Process.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace torvak {

namespace {

constexpr const char* kFunction = "SmfUtilTimestampRequest";
constexpr const char* kQueryType = "application/timestamp-query";
constexpr const char* kReplyType = "application/timestamp-reply";

// One request at a time in the process.
std::mutex& RequestLock() {
    // Function-local static, constructed on first use. DumpFiles' statics are reached only from
    // Run under this lock.
    static std::mutex lock;
    return lock;
}

const char* Shown(const char* text) {
    return text != nullptr ? text : "<NULL>";
}

void TraceHex(const uint8_t* data, size_t size) {
    if (ManifestTraceLevel() < 3)
        return;
    std::string dump;
    char piece[24];
    // Sixteen bytes per line after a six-digit hex offset. Example: 20 bytes give "000000" with 16
    // bytes and "000010" with 4. An empty signature gives an empty dump.
    for (size_t line = 0; line < size; line += 16) {
        std::snprintf(piece, sizeof(piece), "%06zx", line);
        dump += piece;
        for (size_t i = line; i < line + 16 && i < size; ++i) {
            std::snprintf(piece, sizeof(piece), " %02x", data[i]);
            dump += piece;
        }
        dump += '\n';
    }
    MANIFEST_TRACE(3, "Signature (%zu bytes):\n%s", size, dump.c_str());
}

// Writes data to "dev_smfutil_<seconds>_<counter>_<what>" .bin and .b64 at trace level 3.
void DumpFiles(const char* what, const uint8_t* data, size_t size) {
    if (ManifestTraceLevel() < 3)
        return;
    // The counter restarts in each new second, so two dumps in the same second get "_0_" and "_1_"
    // in their names.
    static int64_t lastSecond = -1;
    static unsigned counter = 0;
    const int64_t now = platform::CurrentTimeSeconds();
    if (now != lastSecond) {
        lastSecond = now;
        counter = 0;
    }
    const std::string stem =
        "dev_smfutil_" + std::to_string(now) + "_" + std::to_string(counter++) + "_" + what;
    if (!platform::WriteNewFile(stem + ".bin", data, size))
        MANIFEST_TRACE(3, "Cannot create file \"%s.bin\"", stem.c_str());
    // Sized by Base64EncodedLinesSize, then cut to the length Base64EncodeLines reports.
    std::string base64(Base64EncodedLinesSize(size), '\0');
    base64.resize(Base64EncodeLines(data, size, base64.data(), base64.size()));
    if (platform::WriteNewFile(stem + ".b64", base64.data(), base64.size()))
        MANIFEST_TRACE(3, "Created file \"%s.b64\" with the Base64 represenatation of \"%s\"",
                       stem.c_str(), what);
    else
        MANIFEST_TRACE(3, "Cannot create file \"%s.b64\"", stem.c_str());
}

void AddLibraryError(SmfUtilError& errors, const CryptoLibrary& library, int rc) {
    errors.Add("VyrErrorName(%d) == \"%s\", VyrErrorDescription(%d) == \"%s\", Last error from "
               "QIMCRYPTOLIB: \"%s\"",
               rc, VyrCodeName(rc).c_str(), rc, VyrCodeDescription(rc).c_str(),
               library.ErrorText(rc).c_str());
}

// Owns the library's outputs of one request.
struct Held {
    // Outputs of the library start null and are filled by its calls. The destructor hands them
    // back to the library on every exit from Run, including a thrown std::bad_alloc.
    const CryptoLibrary& library;
    VyrOctetstring* query = nullptr;
    VyrOctetstring* stamped = nullptr;
    VyrSigRcpInfo* tsaSigner = nullptr;
    ~Held() {
        library.VyrDELVyrOctetstring(query);
        library.VyrDELVyrOctetstring(stamped);
        library.VyrDELSigRcpVyrInfoList(tsaSigner);
    }
};

int Run(TimestampRequest& request, const HttpOptions& options, SmfUtilError& errors) {
    const CryptoLibrary& library = *request.library;
    // Each library function is checked for before it is called; a missing one ends the request
    // with 12.
    if (!library.Has("VyrGetTimeStampReq")) {
        errors.Add("QIMCRYPTOLIB does not contain function \"VyrGetTimeStampReq()\"");
        return 12;
    }
    Held held{library};
    // Presents the caller's signature bytes in the library's octet-string form, for both the query
    // and the final merge.
    const VyrOctetstring signature{request.signatureLength,
                                   const_cast<unsigned char*>(request.signature)};
    DumpFiles("signature_for_timestamp_request", request.signature, request.signatureLength);
    int rc =
        library.VyrGetTimeStampReq(request.format, request.hashName, 1, &signature, &held.query);
    if (rc != 0) {
        errors.Add("VyrLibGetTimeStampReq() == %d", rc);
        AddLibraryError(errors, library, rc);
        return 12;
    }
    DumpFiles("timestamp_request", held.query->data, held.query->length);

    std::vector<uint8_t> reply;
    // The query's bytes are posted with the query content type, and a reply of the reply content
    // type is expected. A nonzero code from the exchange is passed on unchanged.
    rc = HttpExchange(true, request.tsaUrl, request.proxyUrl, kQueryType, held.query->length,
                      held.query->data, kReplyType, reply, errors, options);
    if (rc != 0) {
        errors.Add("Timestamp request failed");
        return rc;
    }
    DumpFiles("timestamp_response", reply.data(), reply.size());

    if (!library.Has("VyrAddTimeStampResp")) {
        errors.Add("QIMCRYPTOLIB does not contain function \"VyrAddTimeStampResp()\"");
        return 12;
    }
    const VyrOctetstring response{reply.size(), reply.data()};
    rc = library.VyrAddTimeStampResp(request.format, &signature, held.query, &response, request.pse,
                                     request.pin, &held.stamped, &held.tsaSigner);
    // Traced before rc is checked, so signer details reach the trace even when the merge fails.
    if (held.tsaSigner != nullptr)
        MANIFEST_TRACE(2, "Timestamp signer info: RcpId = \"%s\", uResult = %d",
                       Shown(held.tsaSigner->id), held.tsaSigner->result);
    if (rc != 0) {
        errors.Add("VyrLibAddTimeStampResp() == %d", rc);
        AddLibraryError(errors, library, rc);
        return 12;
    }
    DumpFiles("signature_with_timestamp", held.stamped->data, held.stamped->length);
    // request.result is filled only on success; it was cleared before Run started.
    request.result.assign(held.stamped->data, held.stamped->data + held.stamped->length);
    return 0;
}

} // namespace

void SmfUtilTimestampRequest(TimestampRequest& request) {
    SmfUtilTimestampRequest(request, HttpOptions{});
}

void SmfUtilTimestampRequest(TimestampRequest& request, const HttpOptions& options) {
    // Held for the whole request, so concurrent calls run one after another.
    std::lock_guard<std::mutex> guard(RequestLock());
    MANIFEST_TRACE(2, "Entering function \"%s\"", kFunction);
    // The PIN is shown only as present or absent, the proxy URL with its user information masked,
    // and the TSA URL not at all.
    MANIFEST_TRACE(3,
                   "Input data::\nSignature Length        : %zu\nSignature PSE Path      : "
                   "%s\nSignature PSE Password  : %s\nTimestamp Authority URL : Not traced here, "
                   "might contain password; check trace of method SmfUtilSplitURL()\nHTTP Proxy "
                   "URL          : %s",
                   request.signatureLength, Shown(request.pse),
                   request.pin != nullptr ? "<Present>" : "<NULL>",
                   request.proxyUrl != nullptr ? MaskUrlCredentials(request.proxyUrl).c_str()
                                               : "<NULL>");
    TraceHex(request.signature, request.signatureLength);
    SmfUtilError errors;
    request.result.clear();
    int code = 0;
    try {
        code = Run(request, options, errors);
    } catch (const std::bad_alloc&) {
        errors.SetLowMemory();
        request.result.clear();
    }
    // In the low-memory state SetCode is ignored, so the code stays -1 whatever Run returned.
    errors.SetCode(code);
    request.errorCode = errors.Code();
    try {
        request.errorText = errors.Text();
    } catch (const std::bad_alloc&) {
        // If even copying the text fails, the code still reports low memory.
        request.errorCode = -1;
    }
    MANIFEST_TRACE(2, "Exiting function \"%s\" with return code %d (message: %s)", kFunction,
                   request.errorCode,
                   request.errorText.empty() ? "<No message available>"
                                             : request.errorText.c_str());
}

} // namespace torvak
