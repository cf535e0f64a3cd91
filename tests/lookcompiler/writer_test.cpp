#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "byte_writer.h"
#include "look_source.h"
#include "look_test_support.h"
#include "look_writer.h"

namespace qrx::test {
namespace {

std::string Bytes(std::size_t count, char first) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(first + i % 7);
    return bytes;
}

TEST_F(LookTest, CompiledFileByteForByte) {
    const std::string pic100 = Bytes(100, 'a'), pic50 = Bytes(50, 'A');
    WriteFile(dir / "one.bmp", pic100);
    WriteFile(dir / "two.bmp", pic50);
    WriteFile(dir / "out.qxl", std::string(1000, 'x'));  // replaced whole
    ASSERT_TRUE(Compile("{LOOK}\n"
                        "{HEADER}\n"
                        "NAME = Look\n"
                        "OUTFILE = out.qxl\n"
                        "{/HEADER}\n"
                        "{BODY}\n"
                        "ab = @/one.bmp\n"
                        "gone = @/missing.bmp\n"
                        "WXYZ = @/two.bmp\n"
                        "{/BODY}\n"
                        "{/LOOK}\n"));
    EXPECT_EQ(MaskedConsole(), " Compiling from " + Source() + "...\n" +
                                   " - Reading file..... OK [11 lines - 11 used]\n"
                                   " - Writing file..... out.qxl\n"
                                   "   Header........... OK [16 bytes]\n"
                                   "   Extended Header.. OK [8 bytes]\n"
                                   "   Index............ OK [166 bytes]\n"
                                   " - Compiled successfully! [190 bytes] [<t> secs]\n");
    ByteWriter expected;
    expected.str("QXLK").u8(0x1A).u8(1).u8(0x0A).u8(0);  // signature, version 1
    expected.i32(2);                                       // bitmap count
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
        const std::string n = std::to_string(i);
        WriteFile(dir / ("p" + n + ".bmp"), Bytes(10 + i, 'a'));
        body += 'K' + n + " = @/p" + n + ".bmp\n";
    }
    ASSERT_TRUE(Compile("{LOOK}\n{HEADER}\nOUTFILE = many.qxl\n{/HEADER}\n{BODY}\n" + body + "{/BODY}\n{/LOOK}\n"));
    ByteWriter expected;
    expected.str("QXLK").u8(0x1A).u8(1).u8(0x0A).u8(0);
    expected.i32(150);
    expected.u32(20);  // 20 + the header texts, all empty
    expected.u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 150; ++i) {
        std::string key = std::to_string(i);
        key.insert(key.begin(), 'K');
        key.resize(4, ' ');
        expected.str(key).i32(10 + i).str(Bytes(10 + i, 'a'));
    }
    EXPECT_TRUE(ReadText(dir / "many.qxl") == expected.text());
}

TEST_F(LookTest, HeaderTextsInFileOrderAndNoBitmaps) {
    ASSERT_TRUE(Compile("{LOOK}\n{HEADER}\ncomment=c  \nemail=e@x\nAUTHOR=au\nname=nm\noutfile=o.qxl\n"
                        "{/HEADER}\n{BODY}\n{/BODY}\n"));
    EXPECT_NE(console.find("   Extended Header.. OK [14 bytes]\n   Index............ OK [0 bytes]\n"
                           " - Compiled successfully! [30 bytes]"),
              std::string::npos)
        << console;
    ByteWriter expected;
    expected.str("QXLK").u8(0x1A).u8(1).u8(0x0A).u8(0);
    expected.i32(0);                  // no bitmaps
    expected.u32(30);                 // 20 + 2 + 2 + 3 + 3
    expected.u8(2).str("nm");         // NAME
    expected.u8(2).str("au");         // AUTHOR
    expected.u8(3).str("e@x");        // EMAIL
    expected.u8(3).str("c  ");        // COMMENT, trailing spaces kept
    EXPECT_EQ(ReadText(dir / "o.qxl"), expected.text());
}

TEST_F(LookTest, OutputThatCannotBeCreated) {
    for (const std::string& outfile : {std::string(), std::string("no/such/dir/o.qxl"), std::string("sub/")}) {
        EXPECT_FALSE(Compile("{LOOK}\n{HEADER}\nOUTFILE=" + outfile + "\n{/HEADER}\n"));
        EXPECT_EQ(console, " Compiling from " + Source() + "...\n" +
                               " - Reading file..... OK [4 lines - 4 used]\n"
                               " - Writing file..... " + outfile + "\n"
                               "   Error could not create/open the file.. Aborting!\n");
    }
}

// Only a regular file is replaced: a link, a pipe, a device or a folder in
// the output's place is refused and left as it was.
TEST_F(LookTest, OutputThatIsNoRegularFileIsLeftAlone) {
    std::filesystem::create_directory(dir / "elsewhere");
    WriteFile(dir / "elsewhere/target", std::string("keep"));
    std::filesystem::create_symlink(dir / "elsewhere/target", dir / "link.qxl");
    std::filesystem::create_symlink(dir / "elsewhere/none", dir / "dangling.qxl");
    std::filesystem::create_symlink("/dev/full", dir / "full.qxl");
    ASSERT_EQ(::mkfifo((dir / "pipe.qxl").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.qxl");
    for (const char* outfile : {"link.qxl", "dangling.qxl", "full.qxl", "pipe.qxl", "folder.qxl"}) {
        EXPECT_FALSE(Compile("{LOOK}\n{HEADER}\nOUTFILE=" + std::string(outfile) + "\n{/HEADER}\n"));
        EXPECT_TRUE(console.ends_with(" - Writing file..... " + std::string(outfile) + "\n" +
                                      "   Error could not create/open the file (a link or not a regular file).. "
                                      "Aborting!\n"))
            << console;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / outfile))) << outfile;
    }
    EXPECT_EQ(ReadText(dir / "elsewhere/target"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere/none"));
}

// A look source from elsewhere must not write outside its own folder: only
// the user's --output can send the compiled file anywhere else.
TEST_F(LookTest, OutfileStaysInsideTheSourceFolder) {
    std::filesystem::create_directories(dir / "looks/sub");
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "looks/linked");
    const std::string source = dir / "looks/skin.look";
    const std::string outside = "OUTFILE must name a file inside the look source's folder (or use --output PATH)";
    const struct {
        std::string outfile;
        std::string error;  // empty: written, as the file named by created
        std::string created;
    } cases[] = {
        {"skin.qxl", "", "looks/skin.qxl"},
        {"./sub//skin.qxl", "", "looks/sub/skin.qxl"},
        {dir / "looks/abs.qxl", outside, ""},  // absolute, even where it points inside
        {"/tmp/skin.qxl", outside, ""},
        {"../skin.qxl", outside, ""},
        {"sub/../../skin.qxl", outside, ""},
        {"sub/../skin.qxl", outside, ""},
        {"linked/skin.qxl", "OUTFILE leads through a linked folder (or use --output PATH)", ""},
    };
    for (const auto& c : cases) {
        WriteFile(source, "{LOOK}\n{HEADER}\nOUTFILE=" + c.outfile + "\n{/HEADER}\n");
        std::ostringstream out;
        EXPECT_EQ(lookcompiler::CompileLook(source, out), c.error.empty()) << c.outfile;
        if (c.error.empty()) {
            EXPECT_EQ(std::filesystem::file_size(dir / c.created), 20u) << c.outfile;
            std::filesystem::remove(dir / c.created);
        } else {
            EXPECT_TRUE(out.str().ends_with(" - Writing file..... " + c.outfile + "\n   Error " + c.error +
                                            ".. Aborting!\n"))
                << out.str();
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(dir / "skin.qxl"));
    EXPECT_FALSE(std::filesystem::exists(dir / "looks/abs.qxl"));

    // The user's own path wins over OUTFILE, wherever it points.
    WriteFile(source, std::string("{LOOK}\n{HEADER}\nOUTFILE=/never/skin.qxl\n{/HEADER}\n"));
    std::ostringstream out;
    EXPECT_TRUE(lookcompiler::CompileLook(source, out, dir / "elsewhere/chosen.qxl")) << out.str();
    EXPECT_NE(out.str().find(" - Writing file..... " + (dir / "elsewhere/chosen.qxl") + "\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(dir / "elsewhere/chosen.qxl"), 20u);
}

// A write that fails half way (here: past the file size limit) leaves no
// file that would pass for a whole one.
TEST_F(LookTest, OutputThatCannotBeWrittenIsRemoved) {
    WriteFile(dir / "big.bmp", Bytes(5000, '0'));
    WriteFile(Source(), std::string("{LOOK}\n{HEADER}\nOUTFILE=o.qxl\n{/HEADER}\n{BODY}\nB=") + (dir / "big.bmp") +
                            "\n{/BODY}\n");
    std::ostringstream out;
    const auto look = lookcompiler::ParseLookSource(Source(), out);
    ASSERT_TRUE(look);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = lookcompiler::WriteCompiledLook(*look, {dir.path().string(), ""},
                                                         std::chrono::steady_clock::now(), out);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_TRUE(out.str().ends_with("   Index............ Error\n   Error could not write the file.. Aborting!\n"))
        << out.str();
    EXPECT_FALSE(std::filesystem::exists(dir / "o.qxl"));
}

TEST_F(LookTest, BitmapThatShrankOrVanishedAfterMeasuring) {
    const struct {
        const char* what;
        void (*change)(const std::string& path);
        const char* counts;
    } cases[] = {
        {"shrank", [](const std::string& p) { std::filesystem::resize_file(p, 40); }, "[40 of 3000000 bytes]"},
        {"vanished", [](const std::string& p) { std::filesystem::remove(p); }, "[0 of 3000000 bytes]"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "small.bmp", std::string(5, 's'));
        WriteFile(dir / "big.bmp", Bytes(3000000, '0'));  // larger than one copy buffer
        WriteFile(Source(), Here("{LOOK}\n{HEADER}\nOUTFILE=o.qxl\n{/HEADER}\n{BODY}\n"
                                 "S=@/small.bmp\nB=@/big.bmp\n{/BODY}\n{/LOOK}\n"));
        std::ostringstream out;
        const auto look = lookcompiler::ParseLookSource(Source(), out);
        ASSERT_TRUE(look);
        c.change(dir / "big.bmp");
        EXPECT_FALSE(lookcompiler::WriteCompiledLook(*look, {dir.path().string(), ""}, std::chrono::steady_clock::now(),
                                                     out))
            << c.what;
        EXPECT_TRUE(out.str().ends_with("   Index............ Error\n   Error could not read " + (dir / "big.bmp") +
                                        " " + c.counts + ".. Aborting!\n"))
            << out.str();
        EXPECT_FALSE(std::filesystem::exists(dir / "o.qxl")) << c.what;
    }
}

TEST(LookTiming, SecondsWithThreeDecimals) {
    EXPECT_EQ(lookcompiler::FormatSeconds(16), "0.016");
    EXPECT_EQ(lookcompiler::FormatSeconds(0), "0.000");
    EXPECT_EQ(lookcompiler::FormatSeconds(12345), "12.345");
}

}  // namespace
}  // namespace qrx::test
