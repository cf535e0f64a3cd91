// ReadFormat's choice of reader: the signature step (Deep set), then the
// extension step, and the dispatchers for GOB, PAK and WAD.
#include "dispatch.h"

#include <algorithm>
#include <array>

#include "catalogue.h"

namespace mf {

namespace {

constexpr std::size_t kMagicSize = 4;

std::array<uint8_t, kSniffSize> ReadHead(const qrx::File& file) {
    std::array<uint8_t, kSniffSize> head{};
    file.ReadAt(0, head.data(), head.size());
    return head;
}

bool IsUnsigned(std::string_view extension) {
    const auto list = UnsignedExtensions();
    return std::find(list.begin(), list.end(), extension) != list.end();
}

// Runs the reader of the first route whose magic the file begins with; -3 with
// the dispatcher's own texts when none applies or the reader refuses.
int32_t DispatchByMagic(const std::string& fileName, std::span<const MagicRoute> routes, std::string_view format,
                        std::string_view games) {
    if (!OpenNamed(fileName)) return kCannotOpen;
    std::array<uint8_t, kMagicSize> magic{};
    Archive().file().ReadAt(0, magic.data(), magic.size());
    const std::string_view first(reinterpret_cast<const char*>(magic.data()), magic.size());

    int32_t result = kWrongContent;
    for (const MagicRoute& route : routes) {
        if (route.reader && first.starts_with(route.magic)) {
            result = route.reader();
            break;
        }
    }
    if (result == kWrongContent) return Refuse(format, games);
    return result;
}

// The signature step: the result of the reader whose signature matched, or 0
// when the file cannot be opened or matches nothing.
int32_t ListBySignature(const std::string& fileName) {
    if (!OpenNamed(fileName)) return 0;
    const auto head = ReadHead(Archive().file());
    const Signature* signature = MatchSignature(head);
    if (!signature) {
        Archive().Close();
        return 0;
    }
    if (signature->reader.continuing) {
        Archive().Seek(0);
        return signature->reader.continuing();
    }
    Archive().Close();
    return signature->reader.named(fileName);
}

}  // namespace

int32_t ListFile(const std::string& fileName, bool deep) {
    const std::string extension = qrx::FileExtension(fileName);
    if (deep) {
        const int32_t result = ListBySignature(fileName);
        if (result != 0) return result;
        // A reader that listed nothing leaves the field to the extension step.
        qrx::Queue().Clear();
        Archive().Close();
    }
    const NamedReader reader = ReaderForExtension(extension);
    if (!reader) return kNotThisDriver;
    return reader(fileName);
}

bool ClaimsFile(const std::string& fileName, bool deep) {
    const std::string extension = qrx::FileExtension(fileName);
    const bool readable = ReaderForExtension(extension) != nullptr;
    if (!deep) return readable;
    const qrx::File file = qrx::File::OpenRead(fileName);
    if (file.IsOpen() && MatchSignature(ReadHead(file))) return true;
    return readable && IsUnsigned(extension);
}

int32_t DispatchGob(const std::string& fileName) {
    return DispatchByMagic(fileName, GobRoutes(), "GOB", "Dark Forces, Indiana Jones 3D, ..");
}

int32_t DispatchPak(const std::string& fileName) {
    return DispatchByMagic(fileName, PakRoutes(), "PACK", "Dune 2, Half-Life, Hooligans, Quake, Quake 2, Trickstyle, ..");
}

int32_t DispatchWad(const std::string& fileName) {
    return DispatchByMagic(fileName, WadRoutes(), "WAD", "Dungeon Keeper 2, Quake");
}

}  // namespace mf
