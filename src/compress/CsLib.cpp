// Entry points of the compressed-stream library: the wrappers on handles 300 and 301, the
// handle-level calls with their checks and rules, and the tracked path (block-CRC framing,
// call tracing, early-decompress self-check).

#include "compress/CsLib.h"

#include "compress/CsBlockCrc.h"
#include "compress/CsContextTable.h"
#include "compress/CsSelfCheck.h"
#include "compress/DeflateCompressor.h"
#include "compress/DeflateDecompressor.h"
#include "compress/LzwCompressor.h"
#include "compress/LzwDecompressor.h"

namespace torvak {

namespace {

constexpr uint32_t kTrackedFlags = CS_TRACE_CALLS | CS_TRACE_SELFCHECK | CS_TRACE_HEXDUMP;

// The compressor of a context's current stream, as the framing and the plain path call it.
class CompressCall final : public CsCodecCall {
public:
    CompressCall(CsContext& context, int32_t declaredLength)
        : context_(context), declaredLength_(declaredLength) {}

    int Call(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength, uint32_t option,
             uint32_t* bytesRead, uint32_t* bytesWritten) override {
        if (context_.algorithm == CsAlgorithm::Lzw)
            return context_.lzwCompressor->Compress(declaredLength_, in, inLength, out, outLength,
                                                    option, bytesRead, bytesWritten);
        return context_.deflateCompressor->Compress(declaredLength_, in, inLength, out, outLength,
                                                    option, bytesRead, bytesWritten);
    }

private:
    CsContext& context_;
    int32_t declaredLength_;
};

class DecompressCall final : public CsCodecCall {
public:
    explicit DecompressCall(CsContext& context) : context_(context) {}

    int Call(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength, uint32_t option,
             uint32_t* bytesRead, uint32_t* bytesWritten) override {
        if (context_.algorithm == CsAlgorithm::Lzw)
            return context_.lzwDecompressor->Decompress(in, inLength, out, outLength, option,
                                                        bytesRead, bytesWritten);
        return context_.deflateDecompressor->Decompress(in, inLength, out, outLength, option,
                                                        bytesRead, bytesWritten);
    }

private:
    CsContext& context_;
};

bool Tracing() {
    return CsGetTraceFlags() != 0;
}

// The rules that hold for every stream after the codec has run, then the code is remembered.
int Conclude(CsContext& context, const char* function, int rc, int32_t inLength,
             int32_t outLength) {
    if (rc >= 0) {
        if (inLength == 0 && context.lastRc == CS_NEED_INPUT && rc == CS_NEED_INPUT &&
            context.algorithm == CsAlgorithm::Deflate) {
            if (Tracing())
                CsTrace("\n>>ERROR: %s: Expect input but not provided.\n", function);
            rc = CS_E_NO_INPUT;
        } else if (outLength == 0 && context.lastRc == CS_OUTPUT_FULL) {
            if (Tracing())
                CsTrace("\n>>ERROR: %s: Expect out buffer but not provided.\n", function);
            rc = CS_E_NO_OUTPUT;
        }
    }
    context.lastRc = rc;
    return rc;
}

void TraceCall(const char* function, int handle, uint32_t option, const uint8_t* in,
               int32_t inLength, const uint8_t* out, int32_t outLength, uint32_t read,
               uint32_t written, int rc) {
    uint32_t flags = CsGetTraceFlags();
    bool ok = rc >= 0;
    if ((flags & CS_TRACE_CALLS) != 0)
        CsTrace("%s: handle = %d, option = 0x%x, inlen = %d, outlen = %d, read = %u, "
                "written = %u, in CRC = %08x, out CRC = %08x, rc = %d\n",
                function, handle, option, inLength, outLength, ok ? read : 0, ok ? written : 0,
                ok ? CsCrc32(0, in, read) : 0, ok ? CsCrc32(0, out, written) : 0, rc);
    if ((flags & CS_TRACE_HEXDUMP) != 0 && ok)
        CsTraceHex(out, written);
}

} // namespace

int CsRCompress(int handle, int32_t declaredLength, const uint8_t* in, int32_t inLength,
                uint8_t* out, int32_t outLength, uint32_t option, uint32_t* bytesRead,
                uint32_t* bytesWritten) {
    static const char kFunction[] = "CsRCompress";
    uint32_t ignoredRead, ignoredWritten;
    if (bytesRead == nullptr)
        bytesRead = &ignoredRead;
    if (bytesWritten == nullptr)
        bytesWritten = &ignoredWritten;
    *bytesRead = 0;
    *bytesWritten = 0;

    CsContext* context = nullptr;
    int rc = CsContextTable::Instance().Lookup(handle, &context);
    if (rc < 0) {
        if (Tracing())
            CsTrace("\nERROR: CsRCompress: invalid handle");
        return rc;
    }
    uint32_t flags = CsGetTraceFlags();
    bool first = (option & CS_OPT_FIRST) != 0;
    if (first) {
        // A new stream drops whatever ran on the context before.
        context->lastRc = 0;
        context->decompress = false;
        context->blockCrc = (option & CS_OPT_BLOCK_CRC) != 0;
        switch (option & CS_OPT_ALGORITHM) {
        case 0:
            context->algorithm = CsAlgorithm::Lzw;
            break;
        case CS_OPT_DEFLATE:
            context->algorithm = CsAlgorithm::Deflate;
            break;
        default:
            context->algorithm = CsAlgorithm::None;
            if (Tracing())
                CsTrace("\n>>ERROR: CsRCompress: Unknow Algorithmus.\n");
            return context->lastRc = CS_E_ALGORITHM;
        }
        bool selfCheck = (flags & CS_TRACE_SELFCHECK) != 0;
        rc = context->Prepare(context->algorithm, false, context->blockCrc, selfCheck);
        if (rc < 0) {
            context->algorithm = CsAlgorithm::None;
            return context->lastRc = rc;
        }
        if (context->algorithm == CsAlgorithm::Deflate)
            context->deflateCompressor->SetZeroFiller(flags != 0);
        if (context->selfCheck) {
            if (selfCheck)
                context->selfCheck->Start(handle);
            else
                context->selfCheck->Stop();
        }
    } else {
        if (context->algorithm == CsAlgorithm::None || context->decompress) {
            if (Tracing())
                CsTrace("\n>>ERROR: CsRCompress: Unknow Algorithmus.\n");
            return CS_E_ALGORITHM; // no compression stream was started on this handle
        }
        if (context->lastRc < 0)
            return context->lastRc; // a failed stream stays failed
    }
    if (inLength < 0)
        return Conclude(*context, kFunction, CS_E_INPUT_SHORT, inLength, outLength);
    if (outLength < 0)
        return Conclude(*context, kFunction, CS_E_OUTPUT_SHORT, inLength, outLength);

    CompressCall codec(*context, declaredLength);
    if (!context->blockCrc && (flags & kTrackedFlags) == 0) {
        rc = codec.Call(in, inLength, out, outLength, option, bytesRead, bytesWritten);
        return Conclude(*context, kFunction, rc, inLength, outLength);
    }

    // Tracked path.
    if (context->blockCrc)
        rc = context->crcWriter->Compress(codec, in, inLength, out, outLength, option, bytesRead,
                                          bytesWritten);
    else
        rc = codec.Call(in, inLength, out, outLength, option, bytesRead, bytesWritten);
    rc = Conclude(*context, kFunction, rc, inLength, outLength);
    TraceCall(kFunction, handle, option, in, inLength, out, outLength, *bytesRead, *bytesWritten,
              rc);
    if (context->selfCheck)
        context->selfCheck->Feed(in, rc >= 0 ? *bytesRead : 0, out, rc >= 0 ? *bytesWritten : 0,
                                 rc);
    return rc;
}

int CsRDecompress(int handle, const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                  uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten) {
    static const char kFunction[] = "CsRDecompress";
    uint32_t ignoredRead, ignoredWritten;
    if (bytesRead == nullptr)
        bytesRead = &ignoredRead;
    if (bytesWritten == nullptr)
        bytesWritten = &ignoredWritten;
    *bytesRead = 0;
    *bytesWritten = 0;

    CsContext* context = nullptr;
    int rc = CsContextTable::Instance().Lookup(handle, &context);
    if (rc < 0) {
        if (Tracing())
            CsTrace("\nERROR: CsRDecompress: invalid handle");
        return rc;
    }
    bool first = (option & CS_OPT_FIRST) != 0;
    if (first) {
        context->lastRc = 0;
        context->decompress = true;
        context->algorithm = CsAlgorithm::None;
        if (inLength < CS_HEADER_SIZE || in == nullptr) {
            if (Tracing())
                CsTrace("\nERROR: CsRDecompress(init): inlen = %d\n", inLength);
            return context->lastRc = in == nullptr && inLength >= CS_HEADER_SIZE ? CS_E_NULL_BUFFER
                                                                                 : CS_E_INPUT_SHORT;
        }
        uint8_t algorithmByte = in[4] & 0x0F;
        context->blockCrc = (algorithmByte & CS_ALGO_BLOCK_CRC) != 0;
        switch (algorithmByte & CS_ALGO_MASK) {
        case CS_ALGO_LZW:
            context->algorithm = CsAlgorithm::Lzw;
            break;
        case CS_ALGO_DEFLATE:
            context->algorithm = CsAlgorithm::Deflate;
            break;
        default:
            if (Tracing())
                CsTrace("\n>>ERROR: CsRDecompress: Unknow Algorithmus.\n");
            return context->lastRc = CS_E_ALGORITHM;
        }
        rc = context->Prepare(context->algorithm, true, context->blockCrc, false);
        if (rc < 0) {
            context->algorithm = CsAlgorithm::None;
            return context->lastRc = rc;
        }
    } else {
        if (context->algorithm == CsAlgorithm::None || !context->decompress) {
            if (Tracing())
                CsTrace("\n>>ERROR: CsRDecompress: Unknow Algorithmus.\n");
            return CS_E_ALGORITHM; // no decompression stream was started on this handle
        }
        if (context->lastRc < 0)
            return context->lastRc;
    }
    if (inLength < 0)
        return Conclude(*context, kFunction, CS_E_INPUT_SHORT, inLength, outLength);
    if (outLength < 0)
        return Conclude(*context, kFunction, CS_E_OUTPUT_SHORT, inLength, outLength);

    DecompressCall codec(*context);
    uint32_t flags = CsGetTraceFlags();
    if (!context->blockCrc && (flags & kTrackedFlags) == 0) {
        rc = codec.Call(in, inLength, out, outLength, option, bytesRead, bytesWritten);
        return Conclude(*context, kFunction, rc, inLength, outLength);
    }

    if (context->blockCrc)
        rc = context->crcReader->Decompress(codec, in, inLength, out, outLength, option, bytesRead,
                                            bytesWritten);
    else
        rc = codec.Call(in, inLength, out, outLength, option, bytesRead, bytesWritten);
    rc = Conclude(*context, kFunction, rc, inLength, outLength);
    TraceCall(kFunction, handle, option, in, inLength, out, outLength, *bytesRead, *bytesWritten,
              rc);
    return rc;
}

int CsCompr(int32_t declaredLength, const uint8_t* in, int32_t inLength, uint8_t* out,
            int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten,
            const char* sourceFile, int sourceLine) {
    bool trace = CsGetTraceFlags() == CS_TRACE_WRAPPERS;
    if (trace)
        CsTrace("CS: %s(%d): CsCompr:  option = %d", sourceFile ? sourceFile : "", sourceLine,
                static_cast<int>(option));
    int rc = 0;
    if ((option & CS_OPT_FIRST) != 0)
        rc = CsContextTable::Instance().MarkInUse(CS_COMPRESS_HANDLE);
    if (rc >= 0)
        rc = CsRCompress(CS_COMPRESS_HANDLE, declaredLength, in, inLength, out, outLength, option,
                         bytesRead, bytesWritten);
    if (trace)
        CsTrace("  rc = %d\n", rc);
    return rc;
}

int CsDecompr(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength, uint32_t option,
              uint32_t* bytesRead, uint32_t* bytesWritten, const char* sourceFile, int sourceLine) {
    bool trace = CsGetTraceFlags() == CS_TRACE_WRAPPERS;
    if (trace)
        CsTrace("CS: %s(%d): CsDecompr:  option = %d", sourceFile ? sourceFile : "", sourceLine,
                static_cast<int>(option));
    int rc = 0;
    if ((option & CS_OPT_FIRST) != 0)
        rc = CsContextTable::Instance().MarkInUse(CS_DECOMPRESS_HANDLE);
    if (rc >= 0)
        rc = CsRDecompress(CS_DECOMPRESS_HANDLE, in, inLength, out, outLength, option, bytesRead,
                           bytesWritten);
    if (trace)
        CsTrace("  rc = %d\n", rc);
    return rc;
}

int CsInitDecompr(const uint8_t* in, const char* sourceFile, int sourceLine) {
    bool trace = CsGetTraceFlags() == CS_TRACE_WRAPPERS;
    if (trace)
        CsTrace("CS: %s(%d): CsInitDecompr:", sourceFile ? sourceFile : "", sourceLine);
    int rc = CsContextTable::Instance().MarkInUse(CS_DECOMPRESS_HANDLE);
    if (rc >= 0) {
        uint32_t read = 0, written = 0;
        rc = CsRDecompress(CS_DECOMPRESS_HANDLE, in, CS_HEADER_SIZE, nullptr, 0, CS_OPT_FIRST,
                           &read, &written);
        if (rc > 0)
            rc = 0;
    }
    if (trace)
        CsTrace("  rc = %d\n", rc);
    return rc;
}

int CsMarkHandleInUse(int handle) {
    return CsContextTable::Instance().MarkInUse(handle);
}

int CsGetFreeHandle(int* handle) {
    if (handle == nullptr)
        return CS_E_HANDLE;
    return CsContextTable::Instance().FindFree(handle);
}

int CsReleaseHandle(int handle) {
    return CsContextTable::Instance().Release(handle);
}

int CsGetHandleStats(int handle, CsHandleStats* stats) {
    return CsContextTable::Instance().Stats(handle, stats);
}

} // namespace torvak
