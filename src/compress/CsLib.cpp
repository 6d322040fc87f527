// Entry points of the compressed-stream library: the wrappers on handles 300 and 301, the
// handle-level calls with their checks and rules, and the tracked path (block-CRC framing,
// call tracing, early-decompress self-check).

#include "compress/CsLib.h"

#include "compress/CsBlockCrc.h"
#include "compress/CsCallChecks.h"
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

// The arguments of one handle-level call. Counts the caller passed as null point at spares;
// both counts start at 0.
struct CallArgs {
    CallArgs(const char* function_, int handle_, const uint8_t* in_, int32_t inLength_,
             uint8_t* out_, int32_t outLength_, uint32_t option_, uint32_t* bytesRead_,
             uint32_t* bytesWritten_)
        : function(function_), handle(handle_), in(in_), inLength(inLength_), out(out_),
          outLength(outLength_), option(option_), bytesRead(CsClearedCount(bytesRead_, spareRead)),
          bytesWritten(CsClearedCount(bytesWritten_, spareWritten)) {}
    CallArgs(const CallArgs&) = delete;
    CallArgs& operator=(const CallArgs&) = delete;

private:
    uint32_t spareRead = 0; // before the count pointers: initialised first
    uint32_t spareWritten = 0;

public:
    const char* function; // entry point, for the trace
    int handle;
    const uint8_t* in;
    int32_t inLength;
    uint8_t* out;
    int32_t outLength;
    uint32_t option;
    uint32_t* bytesRead;
    uint32_t* bytesWritten;
};

// Finds the context of handle; an invalid handle is traced and its code returned.
int LookupContext(const char* function, int handle, CsContext** context) {
    int rc = CsContextTable::Instance().Lookup(handle, context);
    if (rc < 0 && Tracing())
        CsTrace("\nERROR: %s: invalid handle", function);
    return rc;
}

// No usable algorithm for the call: traced, CS_E_ALGORITHM returned.
int UnknownAlgorithm(const char* function) {
    if (Tracing())
        CsTrace("\n>>ERROR: %s: Unknow Algorithmus.\n", function);
    return CS_E_ALGORITHM;
}

// Creates what a starting stream needs (algorithm, direction and framing already set on the
// context; no algorithm: the stream's one is unknown). On failure the context has no stream
// and remembers the code.
int PrepareStream(CsContext& context, const char* function, bool selfCheck) {
    if (context.algorithm == CsAlgorithm::None)
        return context.lastRc = UnknownAlgorithm(function);
    int rc = context.Prepare(context.algorithm, context.decompress, context.blockCrc, selfCheck);
    if (rc < 0) {
        context.algorithm = CsAlgorithm::None;
        context.lastRc = rc;
    }
    return rc;
}

// The rules that hold for every stream after the codec has run, then the code is remembered.
int Conclude(CsContext& context, const CallArgs& call, int rc) {
    if (rc >= 0) {
        if (call.inLength == 0 && context.lastRc == CS_NEED_INPUT && rc == CS_NEED_INPUT &&
            context.algorithm == CsAlgorithm::Deflate) {
            if (Tracing())
                CsTrace("\n>>ERROR: %s: Expect input but not provided.\n", call.function);
            rc = CS_E_NO_INPUT;
        } else if (call.outLength == 0 && context.lastRc == CS_OUTPUT_FULL) {
            if (Tracing())
                CsTrace("\n>>ERROR: %s: Expect out buffer but not provided.\n", call.function);
            rc = CS_E_NO_OUTPUT;
        }
    }
    context.lastRc = rc;
    return rc;
}

// The checks before the codec runs. A call that continues a stream needs a stream of its
// direction on the handle that has not failed (a failed stream stays failed); negative buffer
// lengths fail the stream. Returns 0 or the code to return.
int CheckCall(CsContext& context, const CallArgs& call, bool decompress) {
    if ((call.option & CS_OPT_FIRST) == 0) {
        if (context.algorithm == CsAlgorithm::None || context.decompress != decompress)
            return UnknownAlgorithm(call.function);
        if (context.lastRc < 0)
            return context.lastRc;
    }
    if (call.inLength < 0)
        return Conclude(context, call, CS_E_INPUT_SHORT);
    if (call.outLength < 0)
        return Conclude(context, call, CS_E_OUTPUT_SHORT);
    return 0;
}

void TraceCall(const CallArgs& call, int rc) {
    uint32_t flags = CsGetTraceFlags();
    bool ok = rc >= 0;
    uint32_t read = *call.bytesRead;
    uint32_t written = *call.bytesWritten;
    if ((flags & CS_TRACE_CALLS) != 0)
        CsTrace("%s: handle = %d, option = 0x%x, inlen = %d, outlen = %d, read = %u, "
                "written = %u, in CRC = %08x, out CRC = %08x, rc = %d\n",
                call.function, call.handle, call.option, call.inLength, call.outLength,
                ok ? read : 0, ok ? written : 0, ok ? CsCrc32(0, call.in, read) : 0,
                ok ? CsCrc32(0, call.out, written) : 0, rc);
    if ((flags & CS_TRACE_HEXDUMP) != 0 && ok)
        CsTraceHex(call.out, written);
}

// Whether a call goes the tracked path (block-CRC framing, tracing, self-check) rather than
// straight to the codec.
bool Tracked(const CsContext& context, uint32_t flags) {
    return context.blockCrc || (flags & kTrackedFlags) != 0;
}

// Runs the codec for one call: straight, or on the tracked path through the block-CRC framing
// (when the stream has it) and followed by the call trace. Applies the rules to the code.
int RunCodec(CsContext& context, CsCodecCall& codec, const CallArgs& call, bool tracked) {
    int rc;
    if (!context.blockCrc)
        rc = codec.Call(call.in, call.inLength, call.out, call.outLength, call.option,
                        call.bytesRead, call.bytesWritten);
    else if (context.decompress)
        rc = context.crcReader->Decompress(codec, call.in, call.inLength, call.out, call.outLength,
                                           call.option, call.bytesRead, call.bytesWritten);
    else
        rc = context.crcWriter->Compress(codec, call.in, call.inLength, call.out, call.outLength,
                                         call.option, call.bytesRead, call.bytesWritten);
    rc = Conclude(context, call, rc);
    if (tracked)
        TraceCall(call, rc);
    return rc;
}

// A wrapper on a fixed handle: marks the handle in use when a stream starts, then runs the
// handle-level call. With wrapper tracing alone on, traces where it was called from and the
// code.
template <typename HandleCall>
int Wrapped(const char* function, int handle, uint32_t option, const char* sourceFile,
            int sourceLine, HandleCall handleCall) {
    bool trace = CsGetTraceFlags() == CS_TRACE_WRAPPERS;
    if (trace)
        CsTrace("CS: %s(%d): %s:  option = %d", sourceFile ? sourceFile : "", sourceLine, function,
                static_cast<int>(option));
    int rc = 0;
    if ((option & CS_OPT_FIRST) != 0)
        rc = CsContextTable::Instance().MarkInUse(handle);
    if (rc >= 0)
        rc = handleCall();
    if (trace)
        CsTrace("  rc = %d\n", rc);
    return rc;
}

} // namespace

int CsRCompress(int handle, int32_t declaredLength, const uint8_t* in, int32_t inLength,
                uint8_t* out, int32_t outLength, uint32_t option, uint32_t* bytesRead,
                uint32_t* bytesWritten) {
    CallArgs call("CsRCompress", handle, in, inLength, out, outLength, option, bytesRead,
                  bytesWritten);

    CsContext* context = nullptr;
    int rc = LookupContext(call.function, handle, &context);
    if (rc < 0)
        return rc;
    uint32_t flags = CsGetTraceFlags();
    if ((option & CS_OPT_FIRST) != 0) {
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
            break;
        }
        bool selfCheck = (flags & CS_TRACE_SELFCHECK) != 0;
        rc = PrepareStream(*context, call.function, selfCheck);
        if (rc < 0)
            return rc;
        if (context->algorithm == CsAlgorithm::Deflate) {
            context->deflateCompressor->SetZeroFiller(flags != 0);
            if (context->nextStreamNumber >= 0)
                context->deflateCompressor->SetStreamNumber(
                    static_cast<uint64_t>(context->nextStreamNumber));
        }
        context->nextStreamNumber = -1;
        if (context->selfCheck) {
            if (selfCheck)
                context->selfCheck->Start(handle);
            else
                context->selfCheck->Stop();
        }
    }
    rc = CheckCall(*context, call, false);
    if (rc < 0)
        return rc;

    CompressCall codec(*context, declaredLength);
    const bool tracked = Tracked(*context, flags);
    rc = RunCodec(*context, codec, call, tracked);
    if (tracked && context->selfCheck)
        context->selfCheck->Feed(in, rc >= 0 ? *call.bytesRead : 0, out,
                                 rc >= 0 ? *call.bytesWritten : 0, rc);
    return rc;
}

int CsRDecompress(int handle, const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                  uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten) {
    CallArgs call("CsRDecompress", handle, in, inLength, out, outLength, option, bytesRead,
                  bytesWritten);

    CsContext* context = nullptr;
    int rc = LookupContext(call.function, handle, &context);
    if (rc < 0)
        return rc;
    if ((option & CS_OPT_FIRST) != 0) {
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
            break; // no algorithm: unknown
        }
        rc = PrepareStream(*context, call.function, false);
        if (rc < 0)
            return rc;
    }
    rc = CheckCall(*context, call, true);
    if (rc < 0)
        return rc;

    DecompressCall codec(*context);
    return RunCodec(*context, codec, call, Tracked(*context, CsGetTraceFlags()));
}

int CsCompr(int32_t declaredLength, const uint8_t* in, int32_t inLength, uint8_t* out,
            int32_t outLength, uint32_t option, uint32_t* bytesRead, uint32_t* bytesWritten,
            const char* sourceFile, int sourceLine) {
    return Wrapped("CsCompr", CS_COMPRESS_HANDLE, option, sourceFile, sourceLine, [&] {
        return CsRCompress(CS_COMPRESS_HANDLE, declaredLength, in, inLength, out, outLength, option,
                           bytesRead, bytesWritten);
    });
}

int CsDecompr(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength, uint32_t option,
              uint32_t* bytesRead, uint32_t* bytesWritten, const char* sourceFile, int sourceLine) {
    return Wrapped("CsDecompr", CS_DECOMPRESS_HANDLE, option, sourceFile, sourceLine, [&] {
        return CsRDecompress(CS_DECOMPRESS_HANDLE, in, inLength, out, outLength, option, bytesRead,
                             bytesWritten);
    });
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

int CsSetStreamNumber(int handle, uint64_t number) {
    return CsContextTable::Instance().SetStreamNumber(
        handle, static_cast<int64_t>(number & 0x7FFFFFFFFFFFFFFFULL));
}

int CsGetHandleStats(int handle, CsHandleStats* stats) {
    return CsContextTable::Instance().Stats(handle, stats);
}

} // namespace torvak
