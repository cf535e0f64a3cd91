// Sounds, music modules, text buffers and fonts.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "unreal_fixtures.h"
#include "ut_errors.h"
#include "ut_fonts.h"
#include "ut_sounds.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

// Loads a package and reads one export as class T.
template <typename T>
class ReadAs {
public:
    // Opens and reads in one step. If the read throws, the destructor does not run, so the tests
    // of failing reads open the package themselves.
    ReadAs(PackageBuilder& b, int32_t reference, uint8_t gameVariant = 0) {
        WriteFile(dir_ / "p.uax", b.Build());
        package_ = std::make_unique<qrx::unreal::TUTPackage>(dir_ / "p.uax", gameVariant);
        object_ = &dynamic_cast<T&>(package_->GetExport(reference - 1)->GetObject());
        object_->ReadObject(true);
    }
    ~ReadAs() { object_->ReleaseObject(); }
    T* operator->() { return object_; }
    const TempDir& dir() const { return dir_; }

private:
    // Declared first and so destroyed last: the destructor body releases the object, then the
    // package goes, then the directory with its file.
    TempDir dir_;
    std::unique_ptr<qrx::unreal::TUTPackage> package_;
    T* object_;
};

// A sound's data for a version and game: format name, the fields around the bytes.
std::vector<uint8_t> SoundData(PackageBuilder& b, bool undyingFields, const std::vector<uint8_t>& sound) {
    const int version = b.version();
    ByteWriter w;
    Properties(b, w).End();
    Compact(w, b.Name("WAV"));
    // These fields depend on the game as well as the version. In front of the sound they take 20
    // bytes at version 79, 24 from 80 and 28 from 82; behind it 5 bytes, or 9 from 85.
    if (undyingFields && version >= 79) {
        w.zeros(5 * 4);
        if (version >= 80) w.i32(0);
        if (version >= 82) w.i32(0);
    }
    // Not 0, so a reader that takes this value for the count cannot pass by chance with zeros.
    if (version >= 63) w.i32(0x12345678);
    Compact(w, static_cast<int32_t>(sound.size()));
    w.raw(sound);
    if (undyingFields && version >= 79) {
        w.i32(0).u8(0);
        if (version >= 85) w.i32(0);
    }
    return w.bytes();
}

TEST(Sounds, LayoutByVersionAndGame) {
    const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 1, 2, 3};
    struct Case {
        uint16_t version;
        uint8_t game;
    };
    // 62 and 63 lie around the step that adds the 32-bit value; 79, 82 and 85 cover the fields of
    // game 1. Version 85 appears with both games, which shows that the version alone does not
    // bring those fields.
    for (const Case c : {Case{62, 0}, Case{63, 0}, Case{85, 0}, Case{79, 1}, Case{82, 1}, Case{85, 1}}) {
        PackageBuilder b(c.version);
        const int32_t hit = b.Export(b.ImportClass("Engine", "Sound"), "Hit", SoundData(b, c.game == 1, wav));
        ReadAs<qrx::unreal::TUTObjectClassSound> sound(b, hit, c.game);
        EXPECT_EQ(sound->SoundData(), wav) << c.version << "/" << int(c.game);
        EXPECT_EQ(sound->FormatName(), "WAV");
        sound->SaveData(sound.dir() / "hit.wav");
        // The bytes only begin like a WAV file. They have to be saved as stored, with no header
        // added.
        EXPECT_EQ(ReadFile(sound.dir() / "hit.wav"), wav);
    }
}

TEST(Sounds, Version63ReadsAValueBeforeTheCount) {
    // Laid out as version 62 stores it: at version 63 the value eats the count and the bytes.
    PackageBuilder b(63);
    ByteWriter w;
    Properties(b, w).End();
    Compact(w, b.Name("WAV"));
    // The count takes one byte and the sound three, together the four bytes that version 63 reads
    // as its 32-bit value. Nothing is left for the count, so the read runs out of data.
    Compact(w, 3);
    w.raw({1, 2, 3});
    const int32_t hit = b.Export(b.ImportClass("Engine", "Sound"), "Hit", w);
    TempDir dir;
    WriteFile(dir / "p.uax", b.Build());
    qrx::unreal::TUTPackage package(dir / "p.uax");
    qrx::unreal::TUTObject& object = package.GetExport(hit - 1)->GetObject();
    EXPECT_THROW(object.ReadObject(true), qrx::unreal::TUTStreamReadError);
    object.ReleaseObject();
}

TEST(Sounds, FormatNameOutsideTheTableIsEmpty) {
    PackageBuilder b(69);
    ByteWriter w;
    Properties(b, w).End();
    Compact(w, 999);
    w.i32(0);
    Compact(w, 1);
    w.u8(7);
    const int32_t hit = b.Export(b.ImportClass("Engine", "Sound"), "Hit", w);
    ReadAs<qrx::unreal::TUTObjectClassSound> sound(b, hit);
    // An index without a name entry costs just the name; the data behind it is still read.
    EXPECT_EQ(sound->FormatName(), "");
    EXPECT_EQ(sound->SoundData(), std::vector<uint8_t>{7});
}

TEST(Music, NamedAfterTheFirstNameEntry) {
    PackageBuilder b(69);
    // Added before the other names, because the music object takes its format from the first entry
    // of the table.
    b.Name("s3m");
    ByteWriter w;
    // No property block comes first here, unlike in the sound data above.
    w.u16(0xFFFF).i32(99);  // skipped whatever the version
    Compact(w, 4);
    w.str("SCRM");
    const int32_t song = b.Export(b.ImportClass("Engine", "Music"), "Song", w);
    b.Name("it");  // a later name, as a stored format name would be
    ReadAs<qrx::unreal::TUTObjectClassMusic> music(b, song);
    EXPECT_EQ(music->FormatName(), "s3m");
    EXPECT_EQ(music->MusicData(), (std::vector<uint8_t>{'S', 'C', 'R', 'M'}));
    music->SaveData(music.dir() / "song.s3m");
    EXPECT_EQ(ReadText(music.dir() / "song.s3m"), "SCRM");
}

TEST(Sounds, DataAccessNeedsARead) {
    PackageBuilder b(69);
    const int32_t hit = b.Export(b.ImportClass("Engine", "Sound"), "Hit", SoundData(b, false, {1}));
    TempDir dir;
    WriteFile(dir / "p.uax", b.Build());
    qrx::unreal::TUTPackage package(dir / "p.uax");
    auto& sound = dynamic_cast<qrx::unreal::TUTObjectClassSound&>(package.GetExport(hit - 1)->GetObject());
    // The assertion has to come before the output file is created, which the next check confirms.
    EXPECT_THROW(sound.SaveData(dir / "x.wav"), qrx::unreal::TUTAssertionError);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

// A released object gives its bytes back, so a session that extracts every
// sound of a package holds no more than one at a time.
TEST(Sounds, ReleaseFreesTheData) {
    PackageBuilder b(69);
    const int32_t hit = b.Export(b.ImportClass("Engine", "Sound"), "Hit", SoundData(b, false, std::vector<uint8_t>(5000, 7)));
    TempDir dir;
    WriteFile(dir / "p.uax", b.Build());
    qrx::unreal::TUTPackage package(dir / "p.uax");
    auto& sound = dynamic_cast<qrx::unreal::TUTObjectClassSound&>(package.GetExport(hit - 1)->GetObject());
    sound.ReadObject(true);
    // The reference is kept past the release to look at the emptied vector itself, which lives on
    // in the object. Capacity is checked below because clear() would bring the size to 0 and still
    // keep the 5000 bytes allocated.
    const std::vector<uint8_t>& data = sound.SoundData();
    EXPECT_EQ(data.size(), 5000u);
    sound.ReleaseObject();
    EXPECT_EQ(data.capacity(), 0u);
}

TEST(TextBuffers, TextByVersion) {
    struct Case {
        uint16_t version;
        int32_t storedLength;
        std::string stored;  // the bytes after the length, all of the data
        std::string text;
    };
    // The length 5 passed to std::string keeps the final zero byte, at which a plain literal would
    // end. The stored length counts that byte too.
    const Case cases[] = {
        {84, 5, std::string("abcd\0", 5), "abcd"},  // the stored 00 is read and dropped
        {84, 0, "", ""},                             // a length of 0 stores nothing
        {85, 5, std::string("abcd\0", 5), ""},      // read, but not kept
    };
    for (const Case& c : cases) {
        PackageBuilder b(c.version);
        ByteWriter w;
        Properties(b, w).End();
        w.i32(1).i32(2);
        // Version 85 has one more field here. Leaving it out would make the reader take the length
        // for that field.
        if (c.version >= 85) Compact(w, 0);
        Compact(w, c.storedLength);
        w.str(c.stored);
        const int32_t script = b.Export(b.ImportClass("Core", "TextBuffer"), "ScriptText", w);
        ReadAs<qrx::unreal::TUTObjectClassTextBuffer> buffer(b, script);
        EXPECT_EQ(buffer->Text(), c.text) << c.version << "/" << c.storedLength;
        // The text is empty in two of the cases, and the object has to count as read in those as
        // well.
        EXPECT_TRUE(buffer->IsInterpreted());
    }
}

TEST(Fonts, PagesOfCharactersAndRemaps) {
    for (uint16_t version : {68, 69}) {
        PackageBuilder b(version);
        const int32_t page1 = b.ImportClass("Engine", "Texture");
        ByteWriter w;
        Properties(b, w).End();
        w.u8(2);  // pages
        // The first page holds three characters at X 0, 1 and 2 on an imported texture. The second
        // holds two at X 100 and 101 on reference 5, a different number to tell the pages apart.
        Compact(w, page1);
        Compact(w, 3);
        for (int i = 0; i < 3; ++i) w.i32(i).i32(0).i32(8).i32(12);
        Compact(w, 5);
        Compact(w, 2);
        for (int i = 0; i < 2; ++i) w.i32(100 + i).i32(16).i32(8).i32(12);
        w.i32(77);
        if (version >= 69) {
            Compact(w, 2);
            // Two pairs of a one-byte key and a one-byte value: a gives A, b gives B.
            w.str("aAbB");
            w.i32(1);
        }
        const int32_t font = b.Export(b.ImportClass("Engine", "Font"), "Small", w);
        ReadAs<qrx::unreal::TUTObjectClassFont> f(b, font);
        const auto& chars = f->Characters();
        ASSERT_EQ(chars.size(), 5u) << version;
        // The characters of both pages form one list and carry their page's texture. Index 2 is
        // the last of the first page, index 3 the first of the second.
        EXPECT_EQ(chars[2].Texture, page1);
        EXPECT_EQ(chars[2].X, 2);
        EXPECT_EQ(chars[3].Texture, 5);
        EXPECT_EQ(chars[4].X, 101);
        EXPECT_EQ(chars[4].Height, 12);
        EXPECT_EQ(f->CharactersTrailer(), 77);
        if (version >= 69) {
            ASSERT_EQ(f->Remaps().size(), 2u);
            EXPECT_EQ(f->Remaps()[1].Key, "b");
            EXPECT_EQ(f->Remaps()[1].Value, "B");
            EXPECT_TRUE(f->RemapFlag());
        } else {
            EXPECT_TRUE(f->Remaps().empty());
            EXPECT_FALSE(f->RemapFlag());
        }
    }
}

TEST(Fonts, CharacterCountBeyondTheDataFails) {
    PackageBuilder b(69);
    ByteWriter w;
    Properties(b, w).End();
    w.u8(1);
    Compact(w, 0);
    // At 16 bytes a character this count asks for 1.6 GB, while the 32 bytes that follow hold two.
    // The expected error is the stream running out, not a failed allocation.
    Compact(w, 100000000);
    w.zeros(32);
    const int32_t font = b.Export(b.ImportClass("Engine", "Font"), "Huge", w);
    TempDir dir;
    WriteFile(dir / "f.utx", b.Build());
    qrx::unreal::TUTPackage package(dir / "f.utx");
    qrx::unreal::TUTObject& object = package.GetExport(font - 1)->GetObject();
    EXPECT_THROW(object.ReadObject(true), qrx::unreal::TUTStreamReadError);
    object.ReleaseObject();
}

}  // namespace
