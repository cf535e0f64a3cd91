#include "member_writer.h"

#include <functional>
#include <memory>

#include "archive_cache.h"
#include "member_data.h"
#include "member_output.h"
#include "write_behind.h"

namespace unzip32 {

namespace {

// Members under this size are decoded whole before their output is touched.
constexpr std::size_t kChunkSize = 1 << 20;
constexpr const char* kPasswordPrompt = "Enter password for: ";

// Never freed: it serves every extraction until the process ends.
char* ChunkBuffer() {
    static char* const buffer = new char[kChunkSize];
    return buffer;
}

// Writes a member decoded whole: in place when the target is a regular file
// or free, else through a temporary file renamed over whatever is there.
int PlaceDecoded(const ExtractOptions& options, const std::string& target, const char* data, std::size_t size,
                 const timespec* mtime) {
    const InPlace out = OpenInPlace(options.folderFd, target, options.overwrite);
    if (out.fd != qrx::kNoFile) return FinishInPlace(options.folderFd, target, out, size, WriteAll(out.fd, data, size), mtime);
    if (out.refusal == kOk) return kOk;  // kept
    TempOutput temp(options.folderFd, options.prefix);
    if (!temp.IsOpen() || !temp.Write(data, size)) return kDisk;
    return temp.Commit(target, options.overwrite, mtime) ? kOk : kDisk;
}

// Decodes a member into write piece by piece, each written on a second
// thread while the next is decoded; size counts the bytes decoded. A failed
// write always concerns data before a failed read, so it is what counts.
int Pump(MemberData& member, const std::function<bool(const char*, std::size_t)>& write, uint64_t& size) {
    WriteBehind writer(write);
    bool damaged = false;
    for (;;) {
        char* piece = writer.Next();
        const int64_t got = member.Read(piece, WriteBehind::kPieceSize);
        if (got <= 0) {
            damaged = got < 0;
            break;
        }
        size += static_cast<uint64_t>(got);
        if (!writer.Put(static_cast<std::size_t>(got))) break;
    }
    if (!writer.Finish()) return kDisk;
    return damaged ? kBadData : kOk;
}

// Streams a member too large to decode whole. A free or empty target is
// written in place; a regular file with content goes through a temporary
// file, so a member that turns out damaged leaves the old content whole.
int StreamMember(MemberData& member, const ExtractOptions& options, const std::string& target,
                 const timespec* mtime) {
    InPlace out = OpenInPlace(options.folderFd, target, options.overwrite);
    if (out.fd != qrx::kNoFile && out.oldSize == 0) {
        uint64_t size = 0;
        const int code =
            Pump(member, [&out](const char* data, std::size_t n) { return WriteAll(out.fd, data, n); }, size);
        const int finished = FinishInPlace(options.folderFd, target, out, size, code == kOk, mtime);
        return code != kOk ? code : finished;
    }
    if (out.fd != qrx::kNoFile) CloseInPlace(out);
    TempOutput temp(options.folderFd, options.prefix);
    if (!temp.IsOpen()) return kDisk;
    uint64_t size = 0;
    const int code = Pump(member, [&temp](const char* data, std::size_t n) { return temp.Write(data, n); }, size);
    if (code != kOk) return code;
    return temp.Commit(target, options.overwrite, mtime) ? kOk : kDisk;
}

}  // namespace

std::string OutputName(std::string_view memberName) {
    const std::size_t cut = memberName.find_last_of("/\\");
    const std::string_view base = cut == std::string_view::npos ? memberName : memberName.substr(cut + 1);
    if (base == "." || base == "..") return {};
    return std::string(base);
}

int ExtractMember(zip_t* zip, uint64_t index, const ExtractOptions& options) {
    const LibZipApi& api = *LibZip();
    const char* memberName = RawName(zip, index);
    const std::string_view name = memberName;
    if (!name.empty() && name.back() == '/') return kOk;  // a directory: nothing to write
    std::string base = OutputName(name);
    if (base.empty()) return kError;
    if (options.spaceToUnderscore) {
        for (char& c : base) {
            if (c == ' ') c = '_';
        }
    }
    const std::string target = options.prefix + base;

    zip_stat_t st;
    api.statInit(&st);
    if (api.statIndex(zip, index, ZIP_FL_ENC_RAW, &st) != 0) return kBadData;

    MemberData member;
    const bool encrypted = IsEncrypted(st);
    char password[kPasswordBufferSize] = {};
    if (encrypted) {
        if (!options.password ||
            options.password(password, kPasswordBufferSize, kPasswordPrompt, memberName) != kPasswordEntered) {
            return kBadPassword;
        }
        password[kPasswordBufferSize - 1] = '\0';
        if (password[0] == '\0') return kBadPassword;
    }
    if (const int opened = member.Open(zip, index, st, encrypted ? password : nullptr); opened != kOk) return opened;

    timespec mtime{};
    const bool hasTime = (st.valid & ZIP_STAT_MTIME) != 0;
    if (hasTime) mtime.tv_sec = st.mtime;
    const timespec* time = hasTime ? &mtime : nullptr;

    // A small member is decoded whole before any file is touched. Reading
    // on to the end of the data is what checks its size and CRC, so the
    // buffer always keeps room for that last read.
    if ((st.valid & ZIP_STAT_SIZE) && st.size < kChunkSize) {
        char* buffer = ChunkBuffer();
        std::size_t size = 0;
        for (;;) {
            const int64_t got = member.Read(buffer + size, kChunkSize - size);
            if (got < 0) return kBadData;
            if (got == 0) break;
            size += static_cast<std::size_t>(got);
            if (size == kChunkSize) return kBadData;  // more than the directory declared
        }
        member.Close();
        return PlaceDecoded(options, target, buffer, size, time);
    }
    return StreamMember(member, options, target, time);
}

}  // namespace unzip32
