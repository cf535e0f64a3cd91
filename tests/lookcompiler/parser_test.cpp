/*
 * Feeds small LOOK sources to the parser and compares its console text word for word, along with
 * the look it returns. The fixture's Compile runs a whole compile and leaves the text in console,
 * while ParseLookSource is called directly where the parsed values are to be inspected. In the
 * sources "@/" stands for the test's own folder. A changed message, space or line count in the
 * parser therefore needs the same change in the strings here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "look_source.h"
#include "look_test_support.h"

namespace qrx::test {
namespace {

using lookcompiler::LookSource;
using lookcompiler::ParseLookSource;

TEST_F(LookTest, StructuralErrorsStopAtTheirLine) {
    // One character more than the 255 a header text may have; the last case uses it.
    const std::string longText(256, 'n');
    const struct {
        std::string source;
        // The text that follows "Reading file..... ". In its State line -1 marks a section that is
        // open at the error and 0 one that is not: a bad line inside {HEADER} gives -1 -1 0, and
        // after {/LOOK} all three are back to 0.
        std::string report;
    } cases[] = {
        {"# comment\nname = x\n{LOOK}\n", "Error line 2\n    Info: Not a LSF file\n   State: IsLSF=0 IsHeader=0 IsBody=0\n"},
        {"{LOOK}\n{HEADER}\n  {body}  \n",
         "Error line 3\n    Info: Unknown tag or forbidden here - {BODY}\n   State: IsLSF=-1 IsHeader=-1 IsBody=0\n"},
        {"{LOOK}\n{BODY}\n{/LOOK}\n",
         "Error line 3\n    Info: Unknown tag or forbidden here - {/LOOK}\n   State: IsLSF=-1 IsHeader=0 IsBody=-1\n"},
        {"{look}\n{header}\n{/header}\n{/look}\n{/look}\n",
         "Error line 5\n    Info: Unknown tag or forbidden here - {/LOOK}\n   State: IsLSF=0 IsHeader=0 IsBody=0\n"},
        {"{LOOK}\n{Skin}\n",
         "Error line 2\n    Info: Unknown tag or forbidden here - {SKIN}\n   State: IsLSF=-1 IsHeader=0 IsBody=0\n"},
        {"{LOOK}\n\nNAME=x\n",
         "Error line 3\n    Info: Instruction not in header or body\n   State: IsLSF=-1 IsHeader=0 IsBody=0\n"},
        {"{LOOK}\n{HEADER}\nNAME x\n",
         "Error line 3\n    Info: Equal (=) symbol not found but needed\n   State: IsLSF=-1 IsHeader=-1 IsBody=0\n"},
        {"{LOOK}\n{BODY}\nab pic.bmp\n",
         "Error line 3\n    Info: Equal (=) symbol not found but needed\n   State: IsLSF=-1 IsHeader=0 IsBody=-1\n"},
        {"{LOOK}\r\n{HEADER}\r\nTitle = x\r\n",
         "Error line 3\n    Info: Unknown header keyword [TITLE]\n   State: IsLSF=-1 IsHeader=-1 IsBody=0\n"},
        {"{LOOK}\n{HEADER}\nOUTFILE=out.qxl\nComment=" + longText + "\n",
         "Error line 4\n    Info: Header text longer than 255 characters [COMMENT]\n"
         "   State: IsLSF=-1 IsHeader=-1 IsBody=0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Compile(c.source)) << c.source;
        EXPECT_EQ(console, " Compiling from " + Source() + "...\n - Reading file..... " + c.report) << c.source;
    }
    // The last case sets OUTFILE to this name before it fails, so a file here would mean that
    // writing began despite a parse error.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.qxl"));
}

TEST_F(LookTest, BitmapTooLargeForItsSizeField) {
    {
        // Closing the stream leaves an empty file, which resize_file needs because it cannot
        // create one.
        std::ofstream big(dir / "big.bmp");
    }
    std::error_code ec;
    // 2^31 is 2147483648, one more than a signed 32-bit size can hold (2147483647).
    std::filesystem::resize_file(dir / "big.bmp", int64_t{1} << 31, ec);  // sparse: no disk used
    if (ec) GTEST_SKIP() << "no sparse files here";
    EXPECT_FALSE(Compile("{LOOK}\n{BODY}\nBIG=@/big.bmp\n"));
    EXPECT_TRUE(console.ends_with("Error line 3\n    Info: Bitmap file too large for a compiled look [" +
                                  (dir / "big.bmp") + "]\n   State: IsLSF=-1 IsHeader=0 IsBody=-1\n"))
        << console;
}

TEST_F(LookTest, CountsLinesAndCollectsValues) {
    // The parser looks at the bitmap files while it reads the source, so they must exist before it
    // runs.
    WriteFile(dir / "pic.bmp", std::string(10, 'p'));
    WriteFile(dir / "empty.bmp", std::string());
    std::filesystem::create_directory(dir / "folder.bmp");
    // 12 lines: 3 comments (one indented), 2 empty, 7 used.
    WriteFile(Source(), Here("# a look\n"
                             "{Look}\n"
                             "\n"
                             "   # indented comment\n"
                             "  {HEADER}\n"
                             "name=My look\n"
                             "Name = Second name  \n"
                             "\t\n"
                             "#\n"
                             "{/header}\n"
                             "{BODY}\n"
                             "ab = @/pic.bmp"));
    std::ostringstream out;
    const auto look = ParseLookSource(Source(), out);
    EXPECT_EQ(out.str(), " - Reading file..... OK [12 lines - 7 used]\n");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->Name, "Second name  ");  // a later line wins; trailing spaces stay
    EXPECT_EQ(look->Lines, 12);
    EXPECT_EQ(look->UsedLines, 7);
    ASSERT_EQ(look->Bitmaps.size(), 1u);
    // Keys have four characters: "ab" is padded with spaces, and LONGKEY below is cut to LONG.
    EXPECT_EQ(look->Bitmaps[0].Key, "ab  ");
    EXPECT_EQ(look->Bitmaps[0].Size, 10);
    EXPECT_EQ(look->Bitmaps[0].Path, dir / "pic.bmp");

    // Missing, empty and non-regular bitmap files are left out without a word.
    WriteFile(Source(), Here("{LOOK}\r\n{BODY}\r\nLONGKEY=@/pic.bmp\r\nx=@/none.bmp\r\ny=@/empty.bmp\r\n"
                             "z=@/folder.bmp\r\nw=@/pic.bmp \r\n=@/pic.bmp\r\n{/BODY}\r\n{/LOOK}\r\n"));
    std::ostringstream out2;
    const auto look2 = ParseLookSource(Source(), out2);
    EXPECT_EQ(out2.str(), " - Reading file..... OK [10 lines - 10 used]\n");
    ASSERT_TRUE(look2);
    // Two of the six bitmap lines survive: LONGKEY and the one with an empty key, which becomes
    // four spaces. The w line drops out too, because the trailing space stays in its path and no
    // such file exists. Dropped lines still count as used.
    ASSERT_EQ(look2->Bitmaps.size(), 2u);
    EXPECT_EQ(look2->Bitmaps[0].Key, "LONG");
    EXPECT_EQ(look2->Bitmaps[1].Key, "    ");
    EXPECT_EQ(look2->LargestSize, 10);
}

TEST_F(LookTest, MissingSource) {
    std::ostringstream out;
    // The source's name is announced before it is opened, so the first line appears even for a
    // file that does not exist.
    EXPECT_FALSE(lookcompiler::CompileLook(dir / "none.look", out));
    EXPECT_EQ(out.str(), " Compiling from " + (dir / "none.look") + "...\n  - File not found.. Aborting!\n");
}

}  // namespace
}  // namespace qrx::test
