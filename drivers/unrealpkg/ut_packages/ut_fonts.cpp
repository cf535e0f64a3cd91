/*
 * Decodes text buffers and fonts by reading their fields in stored order, with the package version
 * deciding which fields exist. InterpretObject runs the base class's reading first and continues
 * from the position that leaves. Results are appended to or assigned over members that
 * InitializeObject has emptied, and DoReleaseObject empties them again before the base class
 * releases its own part.
 */
#include "ut_fonts.h"

namespace qrx::unreal {

namespace {

constexpr int kVersionEmptyText = 85;  // from here on the text is not kept
constexpr int kVersionFontRemaps = 69;
constexpr int64_t kTextBufferHeaderSize = 8;  // two 32-bit values before the text
constexpr int64_t kCharacterSize = 16;
constexpr int64_t kRemapSize = 2;
constexpr std::size_t kCharacterRoom = 256;

}  // namespace

void TUTObjectClassTextBuffer::InitializeObject() {
    TUTObject::InitializeObject();
    ReleaseStorage(text_);
}

void TUTObjectClassTextBuffer::InterpretObject() {
    TUTObject::InterpretObject();
    Skip(kTextBufferHeaderSize);
    if (Package().Version() < kVersionEmptyText) {
        // The stored length counts a terminating 00; a length of 0 stores nothing at all.
        const int32_t length = ReadCompactIndex();
        if (length > 0) {
            const std::vector<uint8_t> bytes = ReadBytes(int64_t{length} - 1);
            text_.assign(bytes.begin(), bytes.end());
            ReadByte();
        }
    } else {
        // Two compact indexes come first here, and only the second is the length. The text is
        // stepped over so that reading ends behind it.
        ReadCompactIndex();
        const int32_t length = ReadCompactIndex();
        if (length > 0) Skip(length);
        ReleaseStorage(text_);
    }
}

void TUTObjectClassTextBuffer::DoReleaseObject() {
    ReleaseStorage(text_);
    TUTObject::DoReleaseObject();
}

void TUTObjectClassFont::Reset() {
    ReleaseStorage(characters_);
    charactersTrailer_ = 0;
    ReleaseStorage(remaps_);
    remapFlag_ = false;
}

void TUTObjectClassFont::InitializeObject() {
    TUTObject::InitializeObject();
    Reset();
}

void TUTObjectClassFont::InterpretObject() {
    TUTObject::InterpretObject();
    const uint8_t pages = ReadByte();
    characters_.reserve(kCharacterRoom);
    for (int page = 0; page < pages; ++page) {
        const int32_t texture = ReadCompactIndex();
        const int32_t count = ReadCompactIndex();
        // The count is checked before the loop uses it, at 16 bytes per character for the four
        // 32-bit values read below.
        CheckCount(count, kCharacterSize);
        for (int32_t i = 0; i < count; ++i) {
            TUTFontCharacter c;
            // The texture is stored once per page and copied into each of its characters, so the
            // flat list needs no page records.
            c.Texture = texture;
            c.X = ReadInt32();
            c.Y = ReadInt32();
            c.Width = ReadInt32();
            c.Height = ReadInt32();
            characters_.push_back(c);
        }
    }
    charactersTrailer_ = ReadInt32();
    // Older packages end here, which leaves remaps_ empty and remapFlag_ false as Reset set them.
    if (Package().Version() < kVersionFontRemaps) return;
    const int32_t count = ReadCompactIndex();
    CheckCount(count, kRemapSize);
    remaps_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TUT_Struct_Map remap;
        // The count constructor gives a string of length 1 even for byte 0, which a C string would
        // turn into an empty one.
        remap.Key = std::string(1, static_cast<char>(ReadByte()));
        remap.Value = std::string(1, static_cast<char>(ReadByte()));
        remaps_.push_back(std::move(remap));
    }
    remapFlag_ = ReadInt32() != 0;
}

void TUTObjectClassFont::DoReleaseObject() {
    Reset();
    TUTObject::DoReleaseObject();
}

}  // namespace qrx::unreal
