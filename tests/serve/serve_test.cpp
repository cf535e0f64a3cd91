// qrx serve through HTTP, as a browser or any other local program talks to it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <nlohmann/json.hpp>

#include "assets.h"
#include "gzp_fixture.h"
#include "multiformat_fixtures.h"
#include "png_decode.h"
#include "run_command.h"
#include "serve_process.h"
#include "temp_dir.h"
#include "wad_fixtures.h"
#include "zip_build.h"

namespace qrx::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The command-line program in the build tree; several tests take its output as the expected value
// for what the server sends.
const std::string kQrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";

// A RIFF WAVE header and four samples: enough for a browser to call it a sound.
const std::string kWave = std::string("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0data\x04\0\0\0\x80\x81\x82\x83", 48);

// The folder served: archives of three drivers below subfolders, a file no
// driver reads, an archive its driver refuses, and a link to a folder outside.
struct Games {
    // Declared before root, whose initializer uses it: members are initialized in the order of
    // their declaration.
    TempDir dir;
    std::string root = dir / "games";

    // Builds the whole tree on disk before a server starts on it. The archive contents here are
    // what the tests count on: names, sizes, the entry that converts, and the ones that do not.
    Games() {
        fs::create_directories(root + "/pak");
        fs::create_directories(root + "/textures");
        fs::create_directories(root + "/zips");
        fs::create_directories(dir / "outside");
        WriteFile(root + "/pak/demo.pak",
                  BuildPak({{"sound/hello.wav", kWave},
                            {"readme.txt", "Caf\xe9 au lait\n"},  // Windows-1252 text
                            {"docs/caf\xe9 \"menu\".txt", "x"},     // a name that needs encoding in headers
                            {"maps/e1m1.bsp", std::string("\x1d\0\0\0binary", 10)}}));
        // The offset is a little-endian 32-bit number in bytes 24 to 27, so 0x10 in byte 27 puts
        // it at 0x10000000 or more, while the rest of the lump stays as MipLump made it. The entry
        // can still be listed, and only its conversion fails.
        auto damaged = MipLump("BAD", 16, 16, true);
        damaged[27] = 0x10;  // the first level's offset lies far past the lump
        WriteFile(root + "/textures/decals.wad",
                  WadFile("WAD3", {{"{GRATE", 0x43, MipLump("{GRATE", 16, 8, true)},  // a texture: to PNG
                                   {"BAD", 0x43, damaged},                              // a texture that cannot be
                                   {"NOTES", 0x40, {1, 2, 3}}}));                       // no converter
        {
            // The block ends the builder's life before the rest of the tree is written. Add's
            // results are not checked one by one; Finish is, and its error text goes into the
            // failure message.
            host::serve::ZipBuilder zip(root + "/zips/bundle.zip");
            std::string error;
            zip.Add("text/one.txt", {'o', 'n', 'e'}, &error);
            zip.Add("two.bin", {2, 2}, &error);
            EXPECT_TRUE(zip.Finish(&error)) << error;
        }
        // The magic is right, so the file is taken for an archive and gets an id, but the
        // directory position of 1048576 is far beyond the 64 zero bytes that end the file. Listing
        // it therefore fails, which one of the tests needs.
        ByteWriter broken;
        broken.str("PACK");      // magic
        broken.u32(1 << 20);     // directory position: far past the end
        broken.u32(64);          // directory length: one record
        broken.zeros(64);
        WriteFile(root + "/broken.pak", broken.bytes());
        WriteFile(root + "/notes.txt", std::string("not an archive\n"));
        // This is a well-formed archive, so when it is absent from the served list the reason is
        // its place behind the link and not its content.
        WriteFile(dir / "outside/other.pak", BuildPak({{"secret.txt", "no"}}));
        fs::create_directory_symlink(dir / "outside", root + "/link");
    }
};

// Shares one folder and one server process among all tests of the suite. The server keeps its
// state from test to test: an archive listed by one test stays listed for the next, so a test that
// expects an unlisted archive depends on what ran before it.
class Serve : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder must exist first, because the server starts inside its parent directory and
        // is given the relative name "games".
        games = new Games;
        server = new ServeProcess({"games"}, games->dir.path().string());
    }
    static void TearDownTestSuite() {
        // Deleting the server kills it and waits for it, so the process is gone before the folder
        // it serves is removed.
        delete server;
        delete games;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test sends requests to port
    // 0.
    void SetUp() override { ASSERT_NE(server->port(), 0) << "no address printed: " << server->firstLine(); }

    // Picks the separator by whether a query is already there: "/api/archives" gets "?token=",
    // while "/api/archives/1/zip?index=0" gets "&token=".
    static std::string WithToken(const std::string& path) {
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + server->token();
    }
    // Sends the path as it stands, without adding the token, so tests can try other credentials.
    // The client lives for one call and no connection is carried over to the next. The result is
    // false when no response came, and must not be dereferenced then.
    static httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", server->port());
        return client.Get(path.c_str(), headers);
    }
    static httplib::Result GetOk(const std::string& path) { return Get(WithToken(path)); }
    static Json Archives() { return Json::parse(GetOk("/api/archives")->body); }
    // Looks up the id by the path shown in the list, such as "pak/demo.pak", so tests need not fix
    // ids by hand. An unknown path records a failure and returns 0, which is also a real id, so
    // later checks in that test may fail too.
    static std::size_t IdOf(const std::string& shown) {
        for (const Json& a : Archives()) {
            if (a["path"] == shown) return a["id"];
        }
        ADD_FAILURE() << shown << " is not served";
        return 0;
    }
    // Gives an empty string when the object has no "error" member; a body that is not JSON makes
    // the parse throw.
    static std::string ErrorOf(const httplib::Result& r) { return Json::parse(r->body).value("error", ""); }
    // The index the listing gives the entry of this name.
    static std::string IndexOf(const std::string& archivePath, const std::string& name) {
        // archivePath comes without token or trailing slash, as in "/api/archives/1". The name
        // must be written as the JSON has it, in UTF-8, even where the archive stores other bytes.
        const Json listing = Json::parse(GetOk(archivePath + "/entries")->body);
        for (const Json& e : listing["entries"]) {
            if (e["name"] == name) return std::to_string(e["index"].get<int>());
        }
        ADD_FAILURE() << name << " is not listed";
        return "";
    }
    // One header of the response as it came over the wire: the client
    // library would percent-decode it.
    static std::string RawHeader(const std::string& path, const std::string& name) {
        // Speaks HTTP over a plain socket. On a failed connect or a short write the response stays
        // empty, and the result is an empty string, the same as for a header that is absent.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string response;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // "Connection: close" is what ends the read loop below: the server closes its side
            // after the response and read returns 0. The Host line carries the port because a
            // request without it is refused.
            const std::string request = "GET " + WithToken(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        std::to_string(server->port()) + "\r\nConnection: close\r\n\r\n";
            if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                char buffer[4096];
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
            }
        }
        ::close(fd);
        // The leading line break ties the match to the start of a line, so the name cannot match
        // inside another header's name. The search is case-sensitive, unlike HTTP header names, so
        // the name must be spelled as the server writes it.
        const std::string key = "\r\n" + name + ": ";
        const std::size_t at = response.find(key);
        if (at == std::string::npos) return "";
        const std::size_t start = at + key.size();
        return response.substr(start, response.find("\r\n", start) - start);
    }

    // Static because gtest makes a new fixture object for each test, while these two have to
    // outlive them all.
    static Games* games;
    static ServeProcess* server;
};

Games* Serve::games = nullptr;
ServeProcess* Serve::server = nullptr;

TEST_F(Serve, EveryRequestNeedsTheTokenAndOurHostName) {
    const std::string port = std::to_string(server->port());
    const std::string token = server->token();
    // Changes just the first character to another hex digit, so the wrong token has the right
    // length and alphabet and can only be refused by its value.
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no token", "/api/archives", {}, 403},
        {"no token, page", "/", {}, 403},
        {"no token, unknown route", "/nowhere", {}, 403},
        {"no token, an entry", "/api/archives/0/entries/0", {}, 403},
        {"wrong token", "/api/archives?token=" + wrong, {}, 403},
        {"a shorter token", "/api/archives?token=" + token.substr(1), {}, 403},
        {"the token twice over", "/api/archives?token=" + token + token, {}, 403},
        {"wrong cookie", "/api/archives", {{"Cookie", "qrx_token=" + wrong}}, 403},
        {"right cookie, wrong query", "/api/archives?token=" + wrong, {{"Cookie", "qrx_token=" + token}}, 403},
        {"foreign host", "/api/archives?token=" + token, {{"Host", "attacker.example:" + port}}, 403},
        {"our address, another port", "/api/archives?token=" + token, {{"Host", "127.0.0.1:1"}}, 403},
        {"our address without port", "/api/archives?token=" + token, {{"Host", "127.0.0.1"}}, 403},
        {"localhost with a dot", "/api/archives?token=" + token, {{"Host", "localhost.:" + port}}, 403},
        {"right token", "/api/archives?token=" + token, {}, 200},
        {"right cookie among others", "/api/archives", {{"Cookie", "a=1; qrx_token=" + token + "; b=2"}}, 200},
        {"localhost", "/api/archives?token=" + token, {{"Host", "localhost:" + port}}, 200},
    };
    for (const Case& c : cases) {
        const auto r = Get(c.path, c.headers);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what;
        // A refusal has an empty body, for known and unknown routes alike, so the answer does not
        // tell a caller without the token which routes exist. Errors sent to a caller with the
        // token do carry a JSON reason.
        if (c.status == 403) {
            EXPECT_EQ(r->body, "") << c.what;
        }
        // Checked on accepted requests too: without this header a browser does not let a page from
        // another origin read the response.
        EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin")) << c.what;
    }
}

TEST_F(Serve, ThePageSetsTheCookieAndItsPolicies) {
    // FindAsset gives null when the page was not compiled into this build; the test is then
    // skipped rather than failed.
    if (!host::serve::FindAsset("/")) GTEST_SKIP() << "the page is not built in (web/index.html is missing)";
    const auto page = GetOk("/");
    ASSERT_EQ(page->status, 200);
    // The cookie is compared as a whole string, attributes and their order included, so any change
    // to it in the server has to be made here as well.
    EXPECT_EQ(page->get_header_value("Set-Cookie"),
              "qrx_token=" + server->token() + "; HttpOnly; SameSite=Strict; Path=/");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' blob: data:; media-src 'self' blob:; style-src 'self'; "
              "script-src 'self'; object-src 'none'; frame-ancestors 'none'");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(page->body, host::serve::FindAsset("/")->bytes);
    // The page's own script and style must come with their exact types, since "nosniff" stops a
    // browser from guessing them. They set no cookie; the page has already done that.
    for (const auto& [path, type] : {std::pair{"/assets/app.js", "text/javascript; charset=utf-8"},
                                     std::pair{"/assets/style.css", "text/css; charset=utf-8"}}) {
        const auto asset = GetOk(path);
        ASSERT_EQ(asset->status, 200) << path;
        EXPECT_EQ(asset->get_header_value("Content-Type"), type);
        EXPECT_FALSE(asset->has_header("Set-Cookie"));
    }
    // What the browser sends back afterwards stands in for the token.
    const auto api = Get("/api/archives", {{"Cookie", "qrx_token=" + server->token()}});
    EXPECT_EQ(api->status, 200);
}

TEST_F(Serve, ArchivesAreTheFilesADriverReadsBelowTheFolder) {
    // broken.pak belongs in this list although it cannot be listed: being served does not depend
    // on the directory being readable.
    const Json list = Archives();
    std::vector<std::string> paths;
    for (const Json& a : list) {
        paths.push_back(a["path"]);
        // The path was just pushed, so size minus one is its position: ids count from 0 in the
        // order of the list. Other tests rely on this when they use an id to index the array.
        EXPECT_EQ(a["id"], paths.size() - 1);
        EXPECT_EQ(a["size"], fs::file_size(games->root + "/" + paths.back())) << paths.back();
    }
    // Not notes.txt (no driver reads it), not link/other.pak (outside the tree).
    EXPECT_EQ(paths, (std::vector<std::string>{"broken.pak", "pak/demo.pak", "textures/decals.wad", "zips/bundle.zip"}));

    // Follows one archive from unlisted to listed. Before the entries request its count is null
    // and its progress idle at 0 percent; afterwards the count is 2 and progress is done at 100.
    // It holds only while no earlier test has asked for this archive's entries, as the server is
    // shared.
    const std::size_t zip = IdOf("zips/bundle.zip");
    EXPECT_TRUE(Archives()[zip]["count"].is_null());
    EXPECT_EQ(Json::parse(GetOk("/api/archives/" + std::to_string(zip) + "/progress")->body),
              Json({{"state", "idle"}, {"percent", 0}}));
    ASSERT_EQ(GetOk("/api/archives/" + std::to_string(zip) + "/entries")->status, 200);
    EXPECT_EQ(Archives()[zip]["count"], 2);
    EXPECT_EQ(Archives()[zip]["format"], Json::parse(GetOk("/api/archives/" + std::to_string(zip) + "/entries")->body)["format"]);
    EXPECT_EQ(Json::parse(GetOk("/api/archives/" + std::to_string(zip) + "/progress")->body),
              Json({{"state", "done"}, {"percent", 100}}));
}

TEST_F(Serve, EntriesAreTheListingOfQrxList) {
    for (const char* shown : {"pak/demo.pak", "textures/decals.wad", "zips/bundle.zip"}) {
        const auto r = GetOk("/api/archives/" + std::to_string(IdOf(shown)) + "/entries");
        ASSERT_EQ(r->status, 200) << shown << ": " << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        // The command runs inside the served folder, so the relative path it is given is the same
        // text the server shows. The outputs are compared byte for byte, not as parsed JSON, so
        // spacing and member order count as well.
        const CommandResult list = RunCommand(kQrx, {"list", "--json", shown}, games->root);
        ASSERT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(r->body, list.out) << shown;
    }
}

// Every browser accepts compressed responses; on loopback they only cost time.
TEST_F(Serve, ResponsesAreSentUncompressedWhateverTheClientAccepts) {
    const std::string pak = "/api/archives/" + std::to_string(IdOf("pak/demo.pak"));
    // Covers JSON routes, entry text and, when they are built in, the page's assets. These are
    // compressible kinds of content, where an HTTP library would be most likely to step in.
    std::vector<std::string> paths = {"/api/archives", pak + "/entries", pak + "/progress",
                                      pak + "/entries/" + IndexOf(pak, "readme.txt") + "?text=1"};
    if (host::serve::FindAsset("/")) {
        for (const char* asset : {"/", "/assets/app.js", "/assets/style.css"}) paths.push_back(asset);
    }
    for (const char* accepted : {"br, gzip", "br", "gzip, deflate, br"}) {
        for (const std::string& path : paths) {
            httplib::Client client("127.0.0.1", server->port());
            client.set_decompress(false);  // the bytes as they come over the wire
            const auto r = client.Get(WithToken(path).c_str(), {{"Accept-Encoding", accepted}});
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 200) << path;
            EXPECT_FALSE(r->has_header("Content-Encoding")) << path << " with " << accepted << ": "
                                                            << r->get_header_value("Content-Encoding");
            // The plain request offers no such list of encodings, so equal bodies show that the
            // header changes nothing in the content.
            EXPECT_EQ(r->body, GetOk(path)->body) << path << " with " << accepted;
        }
    }
}

TEST_F(Serve, EntryBytesAreWhatQrxCatWrites) {
    // Archives of one driver in turn: each request finds the other one open in it.
    for (int round = 0; round < 2; ++round) {
        for (const char* shown : {"pak/demo.pak", "textures/decals.wad", "zips/bundle.zip"}) {
            const std::string id = std::to_string(IdOf(shown));
            const Json listing = Json::parse(GetOk("/api/archives/" + id + "/entries")->body);
            for (const Json& e : listing["entries"]) {
                // The index, not the name, addresses the entry in both the URL and the command, so
                // names with spaces, quotes or accents need no escaping here.
                const std::string index = std::to_string(e["index"].get<int>());
                const auto r = GetOk("/api/archives/" + id + "/entries/" + index);
                ASSERT_EQ(r->status, 200) << shown << " " << index;
                const CommandResult cat = RunCommand(kQrx, {"cat", "--index", index, shown}, games->root);
                ASSERT_EQ(cat.exitCode, 0) << cat.err;
                EXPECT_EQ(r->body, cat.out) << shown << " " << index;
            }
        }
    }
}

TEST_F(Serve, EntryHeadersNameAndTypeTheEntry) {
    const std::string pak = "/api/archives/" + std::to_string(IdOf("pak/demo.pak"));
    struct Case {
        const char* name;
        const char* query;
        const char* type;
        const char* disposition;
    };
    // Each header names the file twice, using only the last part of the entry's path. In the plain
    // form each byte outside ASCII and each quote becomes an underscore: the accented e is two
    // bytes in UTF-8, hence "caf__", and the quotes around menu give "_menu_". The extended form
    // keeps the real name percent-encoded, with %C3%A9 for the letter, %20 for the space and %22
    // for a quote.
    const Case cases[] = {
        {"sound/hello.wav", "", "audio/wav", "attachment; filename=\"hello.wav\"; filename*=UTF-8''hello.wav"},
        {"sound/hello.wav", "?inline=1", "audio/wav", "inline; filename=\"hello.wav\"; filename*=UTF-8''hello.wav"},
        {"readme.txt", "", "text/plain", "attachment; filename=\"readme.txt\"; filename*=UTF-8''readme.txt"},
        {"docs/caf\u00e9 \"menu\".txt", "", "text/plain",
         "attachment; filename=\"caf__ _menu_.txt\"; filename*=UTF-8''caf%C3%A9%20%22menu%22.txt"},
        {"maps/e1m1.bsp", "", "application/octet-stream",
         "attachment; filename=\"e1m1.bsp\"; filename*=UTF-8''e1m1.bsp"},
    };
    for (const Case& c : cases) {
        // The index is looked up by the UTF-8 name, then the query of the case is appended;
        // WithToken later joins the token with "?" or "&" to suit.
        const std::string path = pak + "/entries/" + IndexOf(pak, c.name) + c.query;
        const auto r = GetOk(path);
        ASSERT_EQ(r->status, 200) << c.name;
        EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.name;
        EXPECT_EQ(RawHeader(path, "Content-Disposition"), c.disposition) << c.name;
    }
}

TEST_F(Serve, HeadAndTextShowTheStartOfAnEntry) {
    const std::string pak = "/api/archives/" + std::to_string(IdOf("pak/demo.pak"));
    const std::string wave = pak + "/entries/" + IndexOf(pak, "sound/hello.wav");
    // head=4 cuts the entry to its first four bytes. The type is the generic one although the
    // whole entry is sent as audio/wav, since a cut piece is no longer a playable sound.
    const auto head = GetOk(wave + "?head=4");
    ASSERT_EQ(head->status, 200);
    EXPECT_EQ(head->body, "RIFF");
    EXPECT_EQ(head->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(head->get_header_value("Content-Disposition"), "inline");
    // More than the entry holds gives the entry.
    EXPECT_EQ(GetOk(wave + "?head=65536")->body, kWave);

    // The stored text has the single byte E9, and the response has C3 A9 in its place, so the text
    // form is one byte longer than the entry. The charset in the type is true only because of this
    // conversion.
    const auto text = GetOk(pak + "/entries/" + IndexOf(pak, "readme.txt") + "?text=1");
    ASSERT_EQ(text->status, 200);
    EXPECT_EQ(text->body, "Caf\xc3\xa9 au lait\n");
    EXPECT_EQ(text->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(text->get_header_value("Content-Disposition"), "inline");
}

TEST_F(Serve, ConvertGivesThePictureQrxCatConvertWrites) {
    const std::string id = std::to_string(IdOf("textures/decals.wad"));
    const Json entries = Json::parse(GetOk("/api/archives/" + id + "/entries")->body)["entries"];
    int pictures = 0;
    // The three entries take three different ways: NOTES has no "convert" member and gets 404 at
    // once, BAD has one but its converter fails, and {GRATE becomes a picture. Both failures are
    // 404 and differ in the reason given.
    for (const Json& e : entries) {
        const std::string index = std::to_string(e["index"].get<int>());
        const std::string path = "/api/archives/" + id + "/entries/" + index + "?convert=png&inline=1";
        const auto r = GetOk(path);
        if (!e.contains("convert")) {
            EXPECT_EQ(r->status, 404) << e["name"];
            EXPECT_EQ(ErrorOf(r), "no converter applies to this entry");
            continue;
        }
        // rfind with position 0 is a test for a prefix, so it also holds if the listed name has
        // something after BAD.
        if (e["name"].get<std::string>().rfind("BAD", 0) == 0) {
            // Its converter declines a texture whose levels lie past its end.
            EXPECT_EQ(r->status, 404);
            EXPECT_NE(ErrorOf(r).find("the converter makes no picture of this entry"), std::string::npos) << r->body;
            continue;
        }
        ASSERT_EQ(r->status, 200) << r->body;
        ++pictures;
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        // The name gains ".png" for the converted form. The brace may stand in the quoted form but
        // has to be %7B in the extended one.
        EXPECT_EQ(RawHeader(path, "Content-Disposition"), "inline; filename=\"{GRATE.png\"; filename*=UTF-8''%7BGRATE.png");
        const CommandResult cat = RunCommand(kQrx, {"cat", "--convert", "--index", index, "textures/decals.wad"}, games->root);
        ASSERT_EQ(cat.exitCode, 0) << cat.err;
        EXPECT_EQ(r->body, cat.out);
        // Decoding shows that the bytes are a real picture of the size given to MipLump, 16 by 8,
        // and not merely equal to what the command writes.
        const auto picture = DecodePng(std::span(reinterpret_cast<const uint8_t*>(r->body.data()), r->body.size()));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 16u);
        EXPECT_EQ(picture->height, 8u);
    }
    // Guards against a loop that passes without converting anything, for instance if no entry had
    // a "convert" member.
    EXPECT_EQ(pictures, 1);
    // No converter knows a sound.
    const std::string pak = "/api/archives/" + std::to_string(IdOf("pak/demo.pak"));
    const auto sound = GetOk(pak + "/entries/" + IndexOf(pak, "sound/hello.wav") + "?convert=png");
    EXPECT_EQ(sound->status, 404);
    EXPECT_EQ(ErrorOf(sound), "no converter applies to this entry");
}

TEST_F(Serve, BadRequestsGetAJsonReason) {
    const std::string pak = "/api/archives/" + std::to_string(IdOf("pak/demo.pak"));
    struct Case {
        std::string path;
        int status;
    };
    // The status separates two kinds of error. A number that cannot be read, or an option outside
    // its range, gives 400; a well-formed number that names nothing gives 404.
    // 18446744073709551616 is 2 to the 64th, one more than a 64-bit unsigned id can hold, so it
    // counts as unreadable instead of wrapping to 0. For head the limits are 1 and 65536. One
    // unknown index fails a whole zip request, even beside a valid one.
    const Case cases[] = {
        {"/api/archives/99/entries", 404},
        {"/api/archives/99/progress", 404},
        {"/api/archives/99/entries/0", 404},
        {"/api/archives/99/zip?index=0", 404},
        {"/api/archives/x/entries", 400},
        {"/api/archives/-1/entries", 400},
        {"/api/archives/18446744073709551616/entries", 400},
        {pak + "/entries/99", 404},
        {pak + "/entries/-1", 400},
        {pak + "/entries/1x", 400},
        {pak + "/entries/0?head=0", 400},
        {pak + "/entries/0?head=65537", 400},
        {pak + "/entries/0?head=abc", 400},
        {pak + "/entries/0?convert=jpg", 400},
        {pak + "/entries/0?text=yes", 400},
        {pak + "/entries/0?head=4&text=1", 400},
        {pak + "/zip", 400},
        {pak + "/zip?index=a", 400},
        {pak + "/zip?index=0&index=99", 404},
        {"/api/nothing", 404},
        {"/assets/none.js", 404},
        {"/api/archives/0/entries/0/more", 404},
    };
    for (const Case& c : cases) {
        const auto r = GetOk(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.path;
        EXPECT_FALSE(ErrorOf(r).empty()) << c.path << ": " << r->body;
    }
}

TEST_F(Serve, AnArchiveNoDriverListsFailsWithTheDriversReason) {
    const std::string id = std::to_string(IdOf("broken.pak"));
    const auto r = GetOk("/api/archives/" + id + "/entries");
    EXPECT_EQ(r->status, 500);
    // The command fails on the same file, and the server's reason must be its message without the
    // "qrx: " prefix and the line end.
    const CommandResult list = RunCommand(kQrx, {"list", "--json", "broken.pak"}, games->root);
    ASSERT_EQ(list.exitCode, 1);
    EXPECT_EQ("qrx: " + ErrorOf(r) + "\n", list.err);
    const Json progress = Json::parse(GetOk("/api/archives/" + id + "/progress")->body);
    EXPECT_EQ(progress["state"], "failed");
    EXPECT_EQ(progress["error"], ErrorOf(r));
    // Asking for an entry needs the listing too, so it fails with the same status as the listing
    // itself, not with 404.
    EXPECT_EQ(GetOk("/api/archives/" + id + "/entries/0")->status, 500);
    // A failed listing leaves the count null, just as before any attempt; progress is where the
    // failure shows.
    EXPECT_TRUE(Archives()[std::stoi(id)]["count"].is_null());
}

TEST_F(Serve, ZipHoldsTheChosenEntriesUnderTheirPaths) {
    const std::string id = std::to_string(IdOf("pak/demo.pak"));
    // Index 1 is asked for twice and 0 comes after it, so the request tests both the removal of
    // duplicates and the order: 1, 0, 1, 2 must give 1, 0, 2.
    const auto r = GetOk("/api/archives/" + id + "/zip?index=1&index=0&index=1&index=2");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
    EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"demo.pak.zip\"; filename*=UTF-8''demo.pak.zip");

    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The bytes still belong to the response, so r has
    // to outlive the open archive.
    zip_source_t* source = zip_source_buffer_create(r->body.data(), r->body.size(), 0, &error);
    ASSERT_NE(source, nullptr);
    // ZIP_CHECKCONS makes libzip run stricter consistency checks on opening, so an archive whose
    // headers disagree is rejected here.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(zip, nullptr) << zip_error_strerror(&error);
    std::vector<std::pair<std::string, std::string>> files;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(zip, i, 0, &st), 0);
        // The buffer takes the size recorded in the archive, and the read below must fill it
        // completely, so a wrong size shows as a failure.
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, i, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        zip_fclose(f);
        files.emplace_back(st.name, bytes);
    }
    zip_close(zip);
    // Each entry once, in the order asked, under the path extract writes.
    const Json entries = Json::parse(GetOk("/api/archives/" + id + "/entries")->body)["entries"];
    std::vector<std::pair<std::string, std::string>> expected;
    // The expected path is the listing's "path" member, not "name", and the expected bytes come
    // from the command. Comparing the vectors then checks names, contents, order and count
    // together.
    for (const int index : {1, 0, 2}) {
        std::string path;
        for (const Json& e : entries) {
            if (e["index"] == index) path = e["path"];
        }
        const CommandResult cat = RunCommand(kQrx, {"cat", "--index", std::to_string(index), "pak/demo.pak"}, games->root);
        expected.emplace_back(path, cat.out);
    }
    EXPECT_EQ(files, expected);
}

// Waits for the file a held driver makes; false when it never comes.
bool AwaitFile(const std::string& path) {
    // Waits for at least 30 seconds, 3000 rounds of 10 milliseconds, before giving up, which
    // leaves room for a slow machine and returns early otherwise.
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

TEST(ServeRun, ADriverAtWorkHoldsUpNoOtherRequest) {
    TempDir dir;
    fs::create_directory(dir / "games");
    // The test driver's archive: one entry of 4 bytes that the driver writes itself.
    const std::string slow = dir / "games/slow.fake";
    // The first line is 9 bytes and the second 14, line ends included, which gives the offset 23.
    // Changing either line means changing the number in it.
    WriteFile(slow, std::string("LIST - 1\nslow.bin|23|4\nDATA"));  // DATA lies at 23
    WriteFile(dir / "games/quick.pak", BuildPak({{"q.txt", "quick"}}));
    ServeProcess server({"--drivers", QRX_TEST_FAKE_DRIVERS, "games"}, dir.path().string());
    ASSERT_NE(server.port(), 0) << server.firstLine();
    const std::string token = "?token=" + server.token();
    const auto get = [&](const std::string& path) {
        httplib::Client client("127.0.0.1", server.port());
        return client.Get((path + token).c_str());
    };
    // Makes sure that slow.fake has id 1, and so quick.pak id 0, because the routes below have
    // these ids written in.
    ASSERT_EQ(Json::parse(get("/api/archives")->body)[1]["path"], "slow.fake");

    // While the driver lists the archive, and then while it writes an entry,
    // the list, the other driver's archives and the listing's progress answer.
    for (const char* hold : {".listhold", ".hold"}) {
        // The hold file must be there before the request is sent, or the driver could run through
        // without stopping.
        WriteFile(slow + hold, std::string());
        const std::string route = std::string(hold) == ".hold" ? "/api/archives/1/entries/0" : "/api/archives/1/entries";
        int heldStatus = 0;
        std::string heldBody;
        // The held request blocks, so it needs its own thread. That thread alone writes heldStatus
        // and heldBody, and the test reads them only after join, so no lock is needed.
        std::thread waiting([&] {
            if (const auto r = get(route)) {
                heldStatus = r->status;
                heldBody = r->body;
            }
        });
        const std::string heldMark = slow + (std::string(hold) == ".hold" ? ".held" : ".listheld");
        const bool reached = AwaitFile(heldMark);
        // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined,
        // which ends the whole test program.
        EXPECT_TRUE(reached) << hold;
        if (reached) {
            // A request that waited for the held driver would time out: no answer, no body.
            const auto body = [&](const std::string& path) {
                const auto r = get(path);
                return r && r->status == 200 ? r->body : "(no answer)";
            };
            const Json slowCount = Json::parse(body("/api/archives"))[1]["count"];
            EXPECT_EQ(slowCount, std::string(hold) == ".hold" ? Json(1) : Json(nullptr)) << hold;
            EXPECT_EQ(Json::parse(body("/api/archives/0/entries"))["count"], 1) << hold;
            EXPECT_EQ(body("/api/archives/0/entries/0"), "quick") << hold;
            const Json progress = Json::parse(body("/api/archives/1/progress"));
            EXPECT_EQ(progress["state"], std::string(hold) == ".hold" ? "done" : "listing") << hold;
        }
        // Removing the hold file lets the driver go on. It has to come before join, which would
        // otherwise wait for a request that cannot finish.
        fs::remove(slow + hold);
        waiting.join();
        EXPECT_EQ(heldStatus, 200) << hold;
        if (std::string(hold) == ".hold") {
            EXPECT_EQ(heldBody, "DATA");
        }
        fs::remove(heldMark);
    }
    // 0 means that the server handled the signal and exited by itself; death by SIGTERM would give
    // 128 + 15 = 143.
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServeRun, ADriverWritingAnEntryMovesNoOtherRequestsFolder) {
    // A driver writes an entry from inside a private folder, and the working
    // folder is the whole process's: the archives named relative to it (below
    // a folder given, or a file given) must still open while it is away.
    TempDir dir;
    fs::create_directory(dir / "games");
    const std::string slow = dir / "games/slow.fake";
    WriteFile(slow, std::string("LIST - 1\nslow.bin|23|4\nDATA"));  // DATA lies at 23
    WriteFile(dir / "games/other.pak", BuildPak({{"o.txt", "other"}}));
    WriteFile(dir / "loose.pak", BuildPak({{"l.txt", "loose"}}));
    // Both arguments are relative to the server's working folder, one a folder and one a file, to
    // cover the two ways an archive gets its name.
    ServeProcess server({"--drivers", QRX_TEST_FAKE_DRIVERS, "games", "loose.pak"}, dir.path().string());
    ASSERT_NE(server.port(), 0) << server.firstLine();
    const auto get = [&](const std::string& path) {
        httplib::Client client("127.0.0.1", server.port());
        return client.Get((path + "?token=" + server.token()).c_str());
    };
    // ids: 0 games/other.pak, 1 games/slow.fake, 2 loose.pak; only slow.fake is listed before the hold.
    ASSERT_EQ(get("/api/archives/1/entries")->status, 200);
    // Created only after the listing above, so the request in the thread needs nothing but the
    // entry written, and the driver is held at that step.
    WriteFile(slow + ".hold", std::string());
    int heldStatus = 0;
    std::thread waiting([&] {
        if (const auto r = get("/api/archives/1/entries/0")) heldStatus = r->status;
    });
    const bool reached = AwaitFile(slow + ".held");
    EXPECT_TRUE(reached);
    if (reached) {
        // Neither archive has been listed yet, so these requests must open the files by their
        // relative names while the driver is held. An archive opened earlier might answer without
        // using its path again.
        for (const auto& [id, bytes] : {std::pair{"0", "other"}, std::pair{"2", "loose"}}) {
            const auto r = get(std::string("/api/archives/") + id + "/entries/0");
            ASSERT_TRUE(r) << id;
            EXPECT_EQ(r->status, 200) << id << ": " << r->body;
            EXPECT_EQ(r->body, bytes) << id;
        }
    }
    // Done whether or not the mark appeared, so that the waiting thread can finish and be joined.
    fs::remove(slow + ".hold");
    waiting.join();
    EXPECT_EQ(heldStatus, 200);
    EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST(ServeRun, StopsCleanlyOnSigintAndSigterm) {
    Games games;
    for (const int signal : {SIGTERM, SIGINT}) {
        // A new server for each signal, on the same folder. The request before Stop shows that it
        // was really serving, so the exit code is that of a working server; a signal it did not
        // handle would give 143 or 130.
        ServeProcess server({"games"}, games.dir.path().string());
        ASSERT_NE(server.port(), 0) << server.firstLine();
        httplib::Client client("127.0.0.1", server.port());
        ASSERT_EQ(client.Get(("/api/archives?token=" + server.token()).c_str())->status, 200);
        EXPECT_EQ(server.Stop(signal), 0) << signal;
    }
}

TEST(ServeRun, APathThatIsNoFileNorFolderIsRefused) {
    TempDir dir;
    // RunCommand is enough here because the program ends by itself. Standard output must stay
    // empty, as its first line is where a caller expects the address.
    const CommandResult r = RunCommand(kQrx, {"serve", "--no-open", "missing"}, dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qrx: missing: No such file or directory\n");
}

// qrx hands `serve` to qrx-serve beside it; a copy of qrx alone says so.
TEST(ServeRun, AQrxWithoutItsServerBesideItSaysSo) {
    TempDir dir;
    const std::string lone = dir / "qrx";
    // The copy goes into an otherwise empty folder, so no qrx-serve lies next to it. The folder
    // "." given below does exist, which leaves the missing server as the one cause of failure.
    fs::copy_file(kQrx, lone);
    fs::permissions(lone, fs::perms::owner_all);
    const CommandResult r = RunCommand(lone, {"--drivers", std::string(QRX_TEST_DRIVER_DIR), "serve", "--no-open", "."},
                                       dir.path().string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The message names the resolved path, so the expected text uses canonical; a temporary folder
    // reached through a symbolic link would not match otherwise.
    EXPECT_EQ(r.err, "qrx: cannot start " + fs::canonical(dir.path()).string() + "/qrx-serve: No such file or directory\n");
}

}  // namespace
}  // namespace qrx::test
