#pragma once
// A byte stream that reads and writes nothing: reads report every byte as read (the buffer is
// left untouched), writes discard their bytes. Used where data must be consumed or produced
// without a file, such as verifying an archive.

#include "io/IByteStream.h"

namespace torvak {

class CNullStream : public IByteStream {
public:
    CNullStream() = default;
    ~CNullStream() override = default;

    // Leaves buffer untouched; done (may be null) receives count; true.
    bool Read(void* buffer, uint32_t count, uint32_t* done) override;
    // Discards the bytes; done (may be null) receives count; true.
    bool Write(const void* buffer, uint32_t count, uint32_t* done) override;
    // Always true.
    bool IsOpen() const override { return true; }
    // Does nothing.
    void Open(const std::string& path, uint32_t flags) override;
};

} // namespace torvak
