#pragma once
// The manifest command (-M, command 9): checks an external signed manifest and the files it
// lists against the files on disk, relative to the working directory.
//
// The manifest file is the -f name; without -f, the -manifest name (the option check accepts
// -M with -manifest alone); without either, "DEFAULT.ORX".

#include "commands/CCommand.h"

namespace torvak {

class RunContext;

class CSignatureVerify : public CCommand {
public:
    explicit CSignatureVerify(RunContext& tool) : m_tool(tool) {}

    // Validates the manifest's signature (-key, -pwd, -crl) and every listed file's digest.
    // Success: exit code 0 and "TORVAK:  Signature of manifest NAME was successfully
    // validated" (with -v the signature report). A manifest that cannot be read or does not
    // validate is reported ("TORVAK: Manifest file was not found ", "TORVAK: Manifest
    // verification failed with with ErrorCode: ...") with exit code 55; nothing is raised
    // then. A -crl file that cannot be read raises CInvalManifestExcept (54).
    void Execute() override;

private:
    RunContext& m_tool;
};

} // namespace torvak
