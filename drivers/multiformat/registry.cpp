/*
 * Builds the driver's tables from one list of formats and answers lookups by name, extension and
 * leading bytes. The list is expanded twice, first to declare the descriptors and then to collect
 * their addresses. From that array come the catalogue, sorted by place, and the signature order,
 * both built on first use and then kept. Elsewhere the list's order decides which format comes
 * first.
 */
#include "registry.h"

#include <algorithm>
#include <array>

namespace qrx::multiformat {

// These declarations stand outside the unnamed namespace so that they name the descriptors defined
// in the format files. Those need extern as well, since a constexpr object would otherwise be
// local to its own file and fail to link.
#define QRX_FORMAT(descriptor) extern const Format descriptor;
#include "format_list.h"
#undef QRX_FORMAT

namespace {

#define QRX_FORMAT(descriptor) &descriptor,
constexpr const Format* kFormats[] = {
#include "format_list.h"
};
#undef QRX_FORMAT

constexpr Refusal kPakRefusal = {"PACK", "Dune 2, Half-Life, Hooligans, Quake, Quake 2, Trickstyle, .."};

constexpr SharedExtension kSharedExtensions[] = {
    {"PAK", kPakRefusal},
    {"TLK", kPakRefusal},
    {"X13", kPakRefusal},
    {"GOB", {"GOB", "Dark Forces, Indiana Jones 3D, .."}},
    {"WAD", {"WAD", "Dungeon Keeper 2, Quake"}},
};

// The catalogue in the order of its places.
std::vector<qrx::FormatSlot> BuildCatalogue() {
    std::vector<const Slot*> slots;
    for (const Format* format : kFormats) {
        for (const Slot& slot : format->slots) slots.push_back(&slot);
    }
    // Places alone set the order, so 12 comes before 31 wherever their formats stand in the list.
    // Equal places would come out in no guaranteed order.
    std::sort(slots.begin(), slots.end(), [](const Slot* a, const Slot* b) { return a->place < b->place; });
    std::vector<qrx::FormatSlot> catalogue;
    for (const Slot* slot : slots) catalogue.push_back({slot->extensions, slot->games});
    return catalogue;
}

std::vector<SignatureRoute> BuildSignatureOrder() {
    std::vector<SignatureRoute> order;
    // Two passes: signatures at offset 0 go first, so one found deeper in the file cannot win over
    // them. Within a pass the list order holds.
    for (const bool leading : {true, false}) {
        for (const Format* format : kFormats) {
            for (const Signature& signature : format->signatures) {
                if ((signature.offset == 0) == leading) order.push_back({&signature, format});
            }
        }
    }
    return order;
}

}  // namespace

const qrx::DriverIdentity& Identity() {
    // Built before identity, which takes it, and static so that it lasts as long.
    static const std::vector<qrx::FormatSlot> catalogue = BuildCatalogue();
    static const qrx::DriverIdentity identity = {
        "Default Driver",
        "The qrx developers",
        "1.0.7 Beta",
        "This driver support all default formats of QRX5. This is the official default driver.\n"
        "Some Delta Force PFF (PFF2) files are not supported. N.I.C.E.2 SYN files are not decompressed/decrypted.",
        catalogue,
    };
    return identity;
}

std::span<const Format* const> Formats() { return kFormats; }

const Format* FormatNamed(std::string_view name) {
    for (const Format* format : kFormats) {
        if (format->name == name) return format;
    }
    return nullptr;
}

std::span<const SharedExtension> SharedExtensions() { return kSharedExtensions; }

const SharedExtension* FindShared(std::string_view extension) {
    for (const SharedExtension& shared : kSharedExtensions) {
        if (shared.extension == extension) return &shared;
    }
    return nullptr;
}

const std::vector<SignatureRoute>& SignatureOrder() {
    static const std::vector<SignatureRoute> order = BuildSignatureOrder();
    return order;
}

bool Matches(const Signature& signature, std::span<const uint8_t> head) {
    // The offset is tested first so that the subtraction cannot wrap below zero: with 127 bytes
    // and offset 120, 7 remain and an 8-byte signature fails. The cast matters for bytes above
    // 0x7F, which are negative where char is signed.
    return signature.offset <= head.size() && signature.bytes.size() <= head.size() - signature.offset &&
           std::equal(signature.bytes.begin(), signature.bytes.end(), head.begin() + signature.offset,
                      [](char want, uint8_t have) { return static_cast<uint8_t>(want) == have; });
}

const Format* MatchSignature(std::span<const uint8_t> head) {
    for (const SignatureRoute& route : SignatureOrder()) {
        if (Matches(*route.signature, head)) return route.format;
    }
    return nullptr;
}

// False for a format without signatures, so a caller that accepts such formats must test for that
// itself.
bool HoldsSignature(const Format& format, std::span<const uint8_t> head) {
    return std::any_of(format.signatures.begin(), format.signatures.end(),
                       [&](const Signature& signature) { return Matches(signature, head); });
}

std::vector<const Format*> FormatsFor(std::string_view extension) {
    std::vector<const Format*> found;
    for (const Format* format : kFormats) {
        for (const Extension& claimed : format->extensions) {
            // The comparison is exact, so a lower-case extension finds nothing.
            if (claimed.text == extension) found.push_back(format);
        }
    }
    return found;
}

bool ClaimedUnseen(std::string_view extension) {
    for (const Format* format : kFormats) {
        for (const Extension& claimed : format->extensions) {
            // A claim that does need its signature does not end the search; a later format may
            // still claim the extension unseen.
            if (claimed.text == extension && claimed.claimedUnseen) return true;
        }
    }
    return false;
}

}  // namespace qrx::multiformat
