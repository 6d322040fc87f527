#pragma once
// The time-stamp client: has the cryptographic library make an RFC 3161 request for a
// signature, sends it to the authority over HTTP or HTTPS (through an HTTP proxy when one is
// given) and has the library embed the token the authority returns.
//
// Failures leave a code in request.errorCode (the exchange's codes of HttpExchange.h, 12 for
// a failure of the library, -1 low memory) and the messages, newest first, in
// request.errorText. The PIN and URL passwords never appear in the trace.
//
// At trace level 3 the signature, the request, the response and the result are also written
// to the working directory as "dev_smfutil_<seconds>_<counter>_<what>.bin" and ".b64".

#include "manifest/HttpExchange.h"
#include "manifest/ManifestTimestamp.h"

namespace torvak {

// Runs request with the default options (timeouts of 30 seconds).
void SmfUtilTimestampRequest(TimestampRequest& request);

// Runs request with the given network options.
void SmfUtilTimestampRequest(TimestampRequest& request, const HttpOptions& options);

} // namespace torvak
