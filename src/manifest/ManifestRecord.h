#pragma once
// How the manifest operations leave their messages and codes in a context.
//
// A message becomes the detail text when there is none; otherwise it is appended after a line
// feed and, while the SMF result code is still 0, that code becomes 1 (SMF_ERROR). A category
// of 0 becomes 2 (WARNING). At the end of an operation a non-zero result is stored only when
// the context has no SMF result code yet, and a VYR return code only when it has none: the
// first code sticks and later messages pile up in the detail text.

#include "manifest/ManifestContext.h"

namespace torvak {

// Records a printf-formatted message in ctx and writes it to the trace (level 1).
void ManifestRecordAt(ManifestContext& ctx, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Stores result and vyr as the first codes of ctx where it has none; returns result.
int ManifestStoreResult(ManifestContext& ctx, int result, int vyr = 0);

// Formats like printf into a string.
std::string ManifestFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace torvak

#define MANIFEST_RECORD(ctx, ...) ::torvak::ManifestRecordAt(ctx, __FILE__, __LINE__, __VA_ARGS__)
