/*
 * Checks the compiled file down to the byte, and what is left on disk when writing fails. Most
 * tests compile a source through the fixture, build the expected file with ByteWriter and compare
 * the two. The layout they fix is a 16-byte header, four counted texts, then key, size and data of
 * each bitmap in source order. The failure tests demand that a partly written output is removed
 * and that the console names the step that failed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "byte_writer.h"
#include "look_source.h"
#include "look_test_support.h"
#include "look_writer.h"

namespace qrx::test {
namespace {

// Repeats a run of seven characters, "abcdefgabc..." for 'a', so that shifted or missing data
// shows up in a comparison, which a block of equal bytes could hide. The first character must
// leave room for six more.
std::string Bytes(std::size_t count, char first) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(first + i % 7);
    return bytes;
}

// "p7.bmp", "K7": appended piece by piece, since GCC 12 at -O2 warns falsely
// (-Wrestrict) on "literal" + std::to_string(i).
std::string Numbered(std::string_view prefix, int number, std::string_view suffix = {}) {
    // For example, prefix "K", number 7 and suffix " = @/" give "K7 = @/".
    std::string text(prefix);
    text += std::to_string(number);
    text += suffix;
    return text;
}

TEST_F(LookTest, CompiledFileByteForByte) {
    const std::string pic100 = Bytes(100, 'a'), pic50 = Bytes(50, 'A');
    WriteFile(dir / "one.bmp", pic100);
    WriteFile(dir / "two.bmp", pic50);
    // Longer than the 190 bytes to be written, so any old content that is not cut off would show
    // as a tail of x.
    WriteFile(dir / "out.qxl", std::string(1000, 'x'));  // replaced whole
    ASSERT_TRUE(Compile("{LOOK}\n"
                        "{HEADER}\n"
                        "NAME = Look\n"
                        "OUTFILE = @/out.qxl\n"
                        "{/HEADER}\n"
                        "{BODY}\n"
                        "ab = @/one.bmp\n"
                        "gone = @/missing.bmp\n"
                        "WXYZ = @/two.bmp\n"
                        "{/BODY}\n"
                        "{/LOOK}\n"));
    // MaskedConsole puts <t> in place of the elapsed seconds, the one part that differs between
    // runs. The index is (8 + 100) + (8 + 50) = 166 bytes, and 16 + 8 + 166 = 190. The missing
    // bitmap gets no message.
    EXPECT_EQ(MaskedConsole(), " Compiling from " + Source() + "...\n" +
                                   " - Reading file..... OK [11 lines - 11 used]\n"
                                   " - Writing file..... " + (dir / "out.qxl") + "\n"
                                   "   Header........... OK [16 bytes]\n"
                                   "   Extended Header.. OK [8 bytes]\n"
                                   "   Index............ OK [166 bytes]\n"
                                   " - Compiled successfully! [190 bytes] [<t> secs]\n");
    ByteWriter expected;
    expected.str("QXLK").u8(0x1A).u8(1).u8(0x0A).u8(0);  // signature, version 1
    expected.i32(2);                                       // bitmap count
    // The offset at which the bitmap entries start: 16 bytes of header, 8 of texts. It moves with
    // the length of the texts.
    expected.u32(24);                                      // first entry: 20 + 4
    expected.u8(4).str("Look");                            // NAME
    expected.u8(0).u8(0).u8(0);                            // AUTHOR, EMAIL, COMMENT
    expected.str("ab  ").i32(100).str(pic100);
    expected.str("WXYZ").i32(50).str(pic50);
    EXPECT_EQ(ReadText(dir / "out.qxl"), expected.text());
}

// More bitmaps than a fixed-size table would hold, each in its place.
TEST_F(LookTest, ManyBitmaps) {
    std::string body;
    for (int i = 0; i < 150; ++i) {
        // The sizes run from 10 to 159, so two entries that changed places would be noticed.
        WriteFile(dir / Numbered("p", i, ".bmp"), Bytes(10 + i, 'a'));
        body += Numbered("K", i, " = @/");
        body += Numbered("p", i, ".bmp\n");
    }
    ASSERT_TRUE(Compile("{LOOK}\n{HEADER}\nOUTFILE = @/many.qxl\n{/HEADER}\n{BODY}\n" + body + "{/BODY}\n{/LOOK}\n"));
    ByteWriter expected;
    expected.str("QXLK").u8(0x1A).u8(1).u8(0x0A).u8(0);
    expected.i32(150);
    expected.u32(20);  // 20 + the header texts, all empty
    expected.u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 150; ++i) {
        std::string key = Numbered("K", i);
        // K0 to K99 are padded to four characters; K100 to K149 fill them exactly.
        key.resize(4, ' ');
        expected.str(key).i32(10 + i).str(Bytes(10 + i, 'a'));
    }
    // Compared inside EXPECT_TRUE so that a failure does not print both files, which are over
    // 13000 bytes long.
    EXPECT_TRUE(ReadText(dir / "many.qxl") == expected.text());
}

TEST_F(LookTest, HeaderTextsInFileOrderAndNoBitmaps) {
    // The source gives the texts in the reverse of the order they have in the file, and in mixed
    // case, to show that neither affects the output.
    ASSERT_TRUE(Compile("{LOOK}\n{HEADER}\ncomment=c  \nemail=e@x\nAUTHOR=au\nname=nm\noutfile=@/o.qxl\n"
                        "{/HEADER}\n{BODY}\n{/BODY}\n"));
    EXPECT_NE(console.find("   Extended Header.. OK [14 bytes]\n   Index............ OK [0 bytes]\n"
                           " - Compiled successfully! [30 bytes]"),
              std::string::npos)
        << console;
    ByteWriter expected;
    expected.str("QXLK").u8(0x1A).u8(1).u8(0x0A).u8(0);
    expected.i32(0);                  // no bitmaps
    // Without bitmaps the offset of the first entry equals the size of the file.
    expected.u32(30);                 // 20 + 2 + 2 + 3 + 3
    expected.u8(2).str("nm");         // NAME
    expected.u8(2).str("au");         // AUTHOR
    expected.u8(3).str("e@x");        // EMAIL
    expected.u8(3).str("c  ");        // COMMENT, trailing spaces kept
    EXPECT_EQ(ReadText(dir / "o.qxl"), expected.text());
}

TEST_F(LookTest, OutputThatCannotBeCreated) {
    // Both names pass the parser and fail when the file is opened: the first is empty, the second
    // lies in a folder that does not exist and is not created.
    for (const std::string& outfile : {std::string(), dir / "no/such/dir/o.qxl"}) {
        EXPECT_FALSE(Compile("{LOOK}\n{HEADER}\nOUTFILE=" + outfile + "\n{/HEADER}\n"));
        EXPECT_EQ(console, " Compiling from " + Source() + "...\n" +
                               " - Reading file..... OK [4 lines - 4 used]\n"
                               " - Writing file..... " + outfile + "\n"
                               "   Error could not create/open the file.. Aborting!\n");
    }
}

TEST_F(LookTest, OutputThatCannotBeWrittenIsRemoved) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The link can be opened like a normal output file, so the failure comes with the writing and
    // not with the opening.
    std::filesystem::create_symlink("/dev/full", dir / "full.qxl");
    EXPECT_FALSE(Compile("{LOOK}\n{HEADER}\nOUTFILE=@/full.qxl\n{/HEADER}\n"));
    EXPECT_TRUE(console.ends_with("   Header........... Error\n   Error could not write the file.. Aborting!\n"))
        << console;
    // symlink_status looks at the link itself. A plain exists would follow it and answer for
    // /dev/full.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "full.qxl")));
}

TEST_F(LookTest, BitmapThatShrankOrVanishedAfterMeasuring) {
    const struct {
        const char* what;
        // A lambda without captures converts to this plain function pointer.
        void (*change)(const std::string& path);
        const char* counts;
    } cases[] = {
        {"shrank", [](const std::string& p) { std::filesystem::resize_file(p, 40); }, "[40 of 3000000 bytes]"},
        {"vanished", [](const std::string& p) { std::filesystem::remove(p); }, "[0 of 3000000 bytes]"},
    };
    for (const auto& c : cases) {
        // Both files are written anew in each round, because the change ruins big.bmp.
        WriteFile(dir / "small.bmp", std::string(5, 's'));
        WriteFile(dir / "big.bmp", Bytes(3000000, '0'));  // larger than one copy buffer
        WriteFile(Source(), Here("{LOOK}\n{HEADER}\nOUTFILE=@/o.qxl\n{/HEADER}\n{BODY}\n"
                                 "S=@/small.bmp\nB=@/big.bmp\n{/BODY}\n{/LOOK}\n"));
        std::ostringstream out;
        // Parsing and writing are called separately so that the file can change in between. The
        // look keeps the size measured here, 3000000, and the writer has to notice that fewer
        // bytes arrive.
        const auto look = lookcompiler::ParseLookSource(Source(), out);
        ASSERT_TRUE(look);
        c.change(dir / "big.bmp");
        EXPECT_FALSE(lookcompiler::WriteCompiledLook(*look, std::chrono::steady_clock::now(), out)) << c.what;
        EXPECT_TRUE(out.str().ends_with("   Index............ Error\n   Error could not read " + (dir / "big.bmp") +
                                        " " + c.counts + ".. Aborting!\n"))
            << out.str();
        // By then the header and the small bitmap have been processed, yet no incomplete file may
        // remain.
        EXPECT_FALSE(std::filesystem::exists(dir / "o.qxl")) << c.what;
    }
}

TEST(LookTiming, SecondsWithThreeDecimals) {
    // The argument is in milliseconds, and the fraction is padded with zeros: 16 gives .016, not
    // .16.
    EXPECT_EQ(lookcompiler::FormatSeconds(16), "0.016");
    EXPECT_EQ(lookcompiler::FormatSeconds(0), "0.000");
    EXPECT_EQ(lookcompiler::FormatSeconds(12345), "12.345");
}

}  // namespace
}  // namespace qrx::test
