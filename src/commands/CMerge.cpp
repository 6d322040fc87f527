#include "commands/CMerge.h"
#include "base/ExitCodes.h"

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveWriter.h"
#include "base/CExcept.h"
#include "base/COptions.h"
#include "base/RunContext.h"
#include "commands/ArchiveReading.h"
#include "io/CFileStream.h"
#include "io/FileInfo.h"
#include "manifest/SignatureEntry.h"
#include "platform/FileIdentity.h"
#include "platform/SignalCleanup.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torvak {

namespace {

// Number of the merge command's own failures.
// The largest piece copied with one read and one write.
constexpr uint32_t kCopyPiece = 65536;

// Raises CExcept with text and number, without a system text (the failure is not a system
// call's).
[[noreturn]] void Refuse(const std::string& text, int number = kExitInternal) {
    throw CExcept(text, number, false);
}

// Refuses two names that lead to the same file, however they are spelled.
void RefuseSameFile(const std::string& source, const std::string& target) {
    platform::FileIdentity sourceId;
    platform::FileIdentity targetId;
    // Both files are open, so their identities can be read; if one cannot, the two files cannot
    // be told apart and nothing is written.
    if (!platform::GetFileIdentity(source, sourceId))
        throw CExcept("TORVAK: can't identify file " + source);
    if (!platform::GetFileIdentity(target, targetId))
        throw CExcept("TORVAK: can't identify file " + target);
    if (sourceId == targetId)
        Refuse("TORVAK: can't merge " + source + " into " + target +
               ": both name the same archive");
}

std::string HeaderText(const ArchiveFile& archive) {
    return "version " + archive.Version() + (archive.BackupVariant() ? " backup" : "");
}

// Both archives must be of this format with identical headers (see CMerge.h).
void RefuseIncompatible(ArchiveFile& source, ArchiveFile& target) {
    // The headers were read by the signature check's walk; CheckHeader returns that result.
    for (ArchiveFile* archive : {&target, &source})
        if (!archive->CheckHeader())
            Refuse("TORVAK: invalid archive " + archive->Name());
    if (source.Version() != target.Version() || source.BackupVariant() != target.BackupVariant())
        Refuse("TORVAK: archives of different versions or variants must not be merged: " +
               source.Name() + " (" + HeaderText(source) + ") into " + target.Name() + " (" +
               HeaderText(target) + ")");
}

void RequireOpen(const CFileStream& stream, const std::string& name) {
    if (!stream.IsOpen()) {
        throw COpenExcept(name, static_cast<int>(stream.LastError()));
    }
}

// Cuts the target back to its length before the copy; failures are ignored, since the error
// that caused the cut is the one reported.
void CutBack(CFileStream& target, uint64_t length) {
    try {
        if (target.SetPosition(length))
            target.Truncate();
    } catch (const CExcept&) {
        // Dropped: the copy error raised next is the one reported.
    }
}

} // namespace

void CMerge::Execute() {
    ReadBuffers buffers;

    const std::vector<std::string>& names = m_tool.Options().ArchiveNames();
    if (names.size() != 2)
        Refuse("TORVAK: merging only supported for exactly two archives");
    const std::string& sourceName = names[0];
    const std::string& targetName = names[1];

    auto source = std::make_unique<ArchiveFile>(sourceName, OPEN_READ);
    auto target = std::make_unique<ArchiveFile>(targetName, OPEN_READ);
    source->SetBuffers(&buffers);
    target->SetBuffers(&buffers);
    source->SetNamePresentation(PresentationOf(m_tool.Options()));
    target->SetNamePresentation(PresentationOf(m_tool.Options()));

    RefuseSameFile(sourceName, targetName);
    CheckSignedState(*target, false, "TORVAK: signed archives must not be merged",
                     kExitSignedArchive);
    CheckSignedState(*source, false, "TORVAK: signed archives must not be merged",
                     kExitSignedArchive);
    RefuseIncompatible(*source, *target);

    // The source is read completely, every entry's data decoded and its checksum compared,
    // before the target is opened for writing: a damaged source never reaches the target. A
    // run appending to the source meanwhile is kept out by a shared lock.
    CFileStream& in = source->Stream();
    RequireOpen(in, sourceName);
    if (!in.Lock(true))
        ThrowArchiveInUse(sourceName);
    const std::string action = "can't merge " + sourceName + " into " + targetName;
    RequireCompleteArchive(*source, ArchiveCheckDepth::Data, action);
    const uint64_t sourceEnd = source->Position();

    CFileStream& out = target->Stream();
    out.Close();
    out.Open(targetName, OPEN_READ | OPEN_WRITE | OPEN_APPEND);
    RequireOpen(out, targetName);
    if (!out.Lock())
        ThrowArchiveInUse(targetName);
    // What is copied lands after the target's last entry only when the target ends there.
    // The walk reads through the stream just opened and leaves it at the end of the file.
    RequireCompleteArchive(*target, ArchiveCheckDepth::Structure, action);

    double sourceSize = 0;
    if (!FileSize(sourceName, sourceSize))
        throw CExcept("TORVAK: can't get size of file " + sourceName);
    if (static_cast<uint64_t>(sourceSize) != sourceEnd)
        Refuse("TORVAK: " + action + ": " + sourceName + " changed while it was checked");
    in.SetPosition(0);
    if (!in.Skip(static_cast<int32_t>(kArchiveHeaderSize), 0)) {
        throw CExcept("TORVAK: can't move file pointer in " + sourceName, kExitInternal, true,
                      static_cast<int>(in.LastError()));
    }

    uint64_t targetLength = 0;
    out.GetPosition(targetLength);
    // Interrupted, the copy is undone as a failed one is.
    const platform::SignalRegistration onSignal(
        platform::RegisterTruncateOnSignal(out.Handle(), targetLength));
    const uint64_t size = static_cast<uint64_t>(sourceSize);
    uint64_t remaining = size > kArchiveHeaderSize ? size - kArchiveHeaderSize : 0;
    std::vector<uint8_t> piece(kCopyPiece);
    while (remaining != 0) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(remaining, kCopyPiece));
        uint32_t done = 0;
        if (!in.Read(piece.data(), count, &done) || done != count) {
            CutBack(out, targetLength);
            throw CReadExcept(sourceName);
        }
        if (!out.Write(piece.data(), count, &done) || done != count) {
            const int error = static_cast<int>(out.LastError());
            CutBack(out, targetLength);
            throw CWriteExcept(targetName, error);
        }
        remaining -= count;
    }

    // A failing close can lose what was written; it is reported like a failed write.
    if (!out.Close()) {
        throw CWriteExcept(targetName, static_cast<int>(out.LastError()));
    }
}

} // namespace torvak
