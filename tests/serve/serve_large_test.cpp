// qrx serve with entries and selections too big to hold or to name in a URI:
// what comes back is whole, and nothing stays behind on disk or open.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "multiformat_fixtures.h"
#include "serve_process.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// 3 << 20 is 3,145,728 bytes, 48 times the 65,536 bytes that the head and text queries below
// return, so a cut answer can't be mistaken for a whole one.
constexpr std::size_t kBig = 3 << 20;  // more than any buffer the server reads through
// Form(0, 3000) comes to 31,889 characters: 18,000 for the "index=" parts, 10,890 digits and 2,999
// separators.
constexpr std::size_t kManyEntries = 3000;  // their indexes make a URI longer than 8 KiB

// Letters that do not repeat soon, so that a ZIP of them stays big.
std::string Letters(std::size_t size) {
    std::string text(size, 'a');
    // The seed is fixed, so each run serves and compares the same text.
    uint32_t state = 12345;
    for (char& c : text) {
        // The product wraps modulo 2^32, which is well defined for uint32_t. The letter comes from
        // the upper 16 bits because the low bits of such a generator repeat after a short cycle.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

// A test driver's archive of one entry the driver writes itself, the data after the header.
std::string DriverArchive(const std::string& name, const std::string& data) {
    std::string header;
    // The header states its own length as the data offset, and the digits of that offset are part
    // of the length. So the header is rebuilt until the two agree. For drawn.bin with 3,145,728
    // bytes, offset 0 gives 29 characters, offset 29 gives 30, and offset 30 gives 30 again, which
    // ends the loop.
    for (std::size_t offset = 0;;) {
        header = "LIST - 1\n" + name + "|" + std::to_string(offset) + "|" + std::to_string(data.size()) + "\n";
        if (header.size() == offset) break;
        offset = header.size();
    }
    return header + data;
}

// Returns names and contents in the order the ZIP stores them, so callers can check order as well
// as data. A body that does not open is reported as a test failure and gives an empty list.
Files ZipFiles(const std::string& body) {
    Files files;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from body, which has to
    // outlive the zip handle.
    zip_source_t* source = zip_source_buffer_create(body.data(), body.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        ADD_FAILURE() << "not a ZIP file: " << zip_error_strerror(&error);
        // A failed open leaves the source with the caller, while a successful one hands it to the
        // archive, and zip_close then frees it.
        if (source) zip_source_free(source);
        return files;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, i, 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, i, 0);
        // The entry has to yield exactly the size its directory record states; a short read or a
        // read error counts as a failure.
        if (!f || zip_fread(f, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) {
            ADD_FAILURE() << "cannot read " << st.name;
        }
        if (f) zip_fclose(f);
        files.emplace_back(st.name, bytes);
    }
    zip_close(zip);
    return files;
}

// The served folder, and a temporary folder of the server's own to see what it leaves there.
class ServeLarge : public ::testing::Test {
protected:
    // One server and one set of archives serve all tests of the suite, so a test must not change
    // the files or count on being the first to run.
    static void SetUpTestSuite() {
        dir = new TempDir;
        fs::create_directories(*dir / "games");
        fs::create_directories(*dir / "tmp");
        big = new std::string(Letters(kBig));
        // ids follow the names: 0 big.pak, 1 drawn.fake, 2 many.pak, 3 zfail.fake
        WriteFile(*dir / "games/big.pak", BuildPak({{"big/data.bin", *big}, {"small.txt", "small"}}));
        WriteFile(*dir / "games/drawn.fake", DriverArchive("drawn.bin", *big));
        std::vector<PakMember> many;
        for (std::size_t i = 0; i < kManyEntries; ++i) many.emplace_back("f/" + std::to_string(i) + ".txt", std::to_string(i));
        WriteFile(*dir / "games/many.pak", BuildPak(many));
        // The second entry's data lies past the end: its driver fails it.
        WriteFile(*dir / "games/zfail.fake", std::string("LIST - 1\nok.bin|0|4\nbad.bin|4096|4\n"));
        const char* was = std::getenv("TMPDIR");
        // Copied before setenv runs, because the pointer from getenv may no longer be valid once
        // the variable changes.
        const std::string kept = was ? was : "";
        ::setenv("TMPDIR", (*dir / "tmp").c_str(), 1);
        // The server has to start while TMPDIR points into the test folder, since a process
        // receives its environment at its start. The variable is put back right after, so the test
        // process keeps its own temporary folder.
        server = new ServeProcess({"--drivers", QRX_TEST_FAKE_DRIVERS, "games"}, dir->path().string());
        if (was) ::setenv("TMPDIR", kept.c_str(), 1); else ::unsetenv("TMPDIR");
    }
    static void TearDownTestSuite() {
        // The server goes first, as it still works in the folder that the last delete removes.
        delete server;
        delete big;
        delete dir;
    }
    void SetUp() override { ASSERT_NE(server->port(), 0) << "no address printed: " << server->firstLine(); }

    static std::string WithToken(const std::string& path) {
        return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + server->token();
    }
    // Despite its name this accepts any status: callers also use it for answers such as 414 and
    // 500 and check the status themselves.
    static httplib::Result GetOk(const std::string& path) {
        httplib::Client client("127.0.0.1", server->port());
        return client.Get(WithToken(path).c_str());
    }
    // The path is sent as given, without a token, so that a caller can put the token in the query,
    // send it as a cookie or leave it out.
    static httplib::Result Post(const std::string& path, const std::string& body, const std::string& type,
                                const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", server->port());
        return client.Post(path.c_str(), headers, body, type.c_str());
    }
    // The index the listing gives the entry of this name.
    static std::string IndexOf(const std::string& id, const std::string& name) {
        const auto listing = nlohmann::json::parse(GetOk("/api/archives/" + id + "/entries")->body);
        for (const auto& e : listing["entries"]) {
            if (e["name"] == name) return std::to_string(e["index"].get<int>());
        }
        ADD_FAILURE() << name << " is not listed";
        return "";
    }
    // Covers from up to but not including to: Form(0, 3) gives "index=0&index=1&index=2". The same
    // text serves as a query string and as a form body.
    static std::string Form(std::size_t from, std::size_t to) {
        std::string body;
        for (std::size_t i = from; i < to; ++i) body += (body.empty() ? "index=" : "&index=") + std::to_string(i);
        return body;
    }

    // What the server leaves: names in its temporary folder, and descriptors
    // of files that have none. A response lets go of its file just after its
    // last byte, so this waits (a while at most) for both to be gone.
    static std::vector<std::string> Leftovers() {
        std::vector<std::string> left;
        // 1000 rounds with 10 ms pauses give the server about ten seconds. What is still there in
        // the last round is returned, so a failing comparison shows the names.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            left.clear();
            for (const auto& e : fs::directory_iterator(*dir / "tmp")) left.push_back(e.path().filename().string());
            const std::string fds = "/proc/" + std::to_string(server->pid()) + "/fd";
            for (const auto& e : fs::directory_iterator(fds)) {
                // A descriptor can close between the listing and this read. The error code form
                // then gives an empty path, which is passed over, where the other form would
                // throw.
                std::error_code failed;
                const std::string target = fs::read_symlink(e.path(), failed).string();
                // Linux adds "(deleted)" to the link of an open file whose name has been removed,
                // which a look at the folder alone would miss.
                if (target.find("(deleted)") != std::string::npos) left.push_back(target);
            }
            if (left.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return left;
    }

    static TempDir* dir;
    static std::string* big;
    static ServeProcess* server;
};

TempDir* ServeLarge::dir = nullptr;
std::string* ServeLarge::big = nullptr;
ServeProcess* ServeLarge::server = nullptr;

TEST_F(ServeLarge, BigEntriesComeWholeWhetherStoredOrWrittenByTheirDriver) {
    const std::string start = big->substr(0, 65536);
    for (const std::string& entry :
         {"/api/archives/0/entries/" + IndexOf("0", "big/data.bin"), "/api/archives/1/entries/" + IndexOf("1", "drawn.bin")}) {
        const auto whole = GetOk(entry);
        ASSERT_TRUE(whole) << entry;
        ASSERT_EQ(whole->status, 200) << entry << ": " << whole->body.substr(0, 200);
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of
        // letters.
        EXPECT_TRUE(whole->body == *big) << entry << ": " << whole->body.size() << " bytes";
        EXPECT_EQ(whole->get_header_value("Content-Length"), std::to_string(kBig)) << entry;
        // Both queries must give the same first 65,536 bytes: head names the number, while text=1
        // stops there without being told.
        for (const char* query : {"?head=65536", "?text=1"}) {
            const auto r = GetOk(entry + query);
            ASSERT_EQ(r->status, 200) << entry << query;
            EXPECT_TRUE(r->body == start) << entry << query << ": " << r->body.size() << " bytes";
        }
        EXPECT_EQ(Leftovers(), std::vector<std::string>()) << entry;
    }
}

TEST_F(ServeLarge, AZipGoesWithItsResponseEvenWhenTheClientLeavesEarly) {
    for (const char* archive : {"0", "1"}) {
        const std::string zip = std::string("/api/archives/") + archive + "/zip?index=" +
                                IndexOf(archive, std::string(archive) == "0" ? "big/data.bin" : "drawn.bin");
        const auto r = GetOk(zip);
        ASSERT_EQ(r->status, 200) << r->body.substr(0, 200);
        const Files files = ZipFiles(r->body);
        ASSERT_EQ(files.size(), 1u) << archive;
        EXPECT_EQ(files[0].first, std::string(archive) == "0" ? "big/data.bin" : "drawn.bin");
        EXPECT_TRUE(files[0].second == *big) << archive;

        // A client that reads the start of the ZIP and goes away.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET " + WithToken(zip) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(server->port()) + "\r\n\r\n";
        ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        // At most 4096 bytes are taken before the socket closes, so the server is left with a
        // response that nobody reads to its end.
        char buffer[4096];
        EXPECT_GT(::read(fd, buffer, sizeof buffer), 0);
        ::close(fd);
        EXPECT_EQ(Leftovers(), std::vector<std::string>()) << archive;
    }
    // The server must still answer normally after two clients have left early.
    EXPECT_EQ(GetOk("/api/archives/0/entries/" + IndexOf("0", "small.txt"))->body, "small");
}

TEST_F(ServeLarge, AnEntryItsDriverCannotWriteFailsTheZipAndLeavesNothing) {
    const auto r = GetOk("/api/archives/3/zip?index=0&index=1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // rfind with position 0 matches only at the start, so the message has to begin with the name
    // of the failing entry.
    EXPECT_EQ(nlohmann::json::parse(r->body)["error"].get<std::string>().rfind("bad.bin: ", 0), 0u) << r->body;
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
    // The readable entry alone still makes a ZIP, so one failed request does not spoil the archive
    // for later ones.
    EXPECT_EQ(GetOk("/api/archives/3/zip?index=0")->status, 200);
}

TEST_F(ServeLarge, ASelectionTooLongForAUriComesAsAFormBody) {
    const std::string route = "/api/archives/2/zip";
    const std::string all = Form(0, kManyEntries);
    EXPECT_EQ(GetOk(route + "?" + all)->status, 414);

    // Index 0 is asked for a second time at the end, yet the ZIP must hold it once, at its first
    // place.
    const auto r = Post(WithToken(route), all + "&index=0", "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 200) << r->body.substr(0, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
    // Each entry once, in the order asked, under its path; "f/N.txt" holds N.
    Files expected(kManyEntries);
    const auto listing = nlohmann::json::parse(GetOk("/api/archives/2/entries")->body);
    for (const auto& e : listing["entries"]) {
        const std::string path = e["path"];
        // Drops "f/" in front and ".txt" behind, six characters in all: "f/123.txt" has nine, so
        // three remain, "123". Placing by index makes the expected order that of the form,
        // whatever order the listing has.
        expected.at(e["index"].get<std::size_t>()) = {path, path.substr(2, path.size() - 6)};
    }
    EXPECT_TRUE(ZipFiles(r->body) == expected);
    // The cookie the page sets stands in for the token, as on every request.
    const httplib::Headers cookie = {{"Cookie", "qrx_token=" + server->token()}};
    EXPECT_EQ(Post(route, "index=5", "application/x-www-form-urlencoded; charset=UTF-8", cookie)->status, 200);

    struct Case {
        std::string path;
        std::string body;
        std::string type;
        int status;
    };
    const std::string withToken = WithToken(route);
    // Valid indexes end at 2999, so 3000 is well formed but not found. The last body is 4,194,305
    // bytes, one more than 4 MiB, and must be refused for its size before its lack of any index
    // matters.
    const Case cases[] = {
        {route, "index=0", "application/x-www-form-urlencoded", 403},                          // no token
        {route, "token=" + server->token() + "&index=0", "application/x-www-form-urlencoded", 403},  // not in a body
        {withToken, "index=0", "text/plain", 400},
        {withToken, "{\"index\": [0]}", "application/json", 400},
        {withToken, "", "application/x-www-form-urlencoded", 400},
        {withToken, "index=0&other=1", "application/x-www-form-urlencoded", 400},
        {withToken, "index=x", "application/x-www-form-urlencoded", 400},
        {withToken, "index=0&index=" + std::to_string(kManyEntries), "application/x-www-form-urlencoded", 404},
        {withToken, std::string((4 << 20) + 1, '&'), "application/x-www-form-urlencoded", 413},
    };
    for (const Case& c : cases) {
        const auto bad = Post(c.path, c.body, c.type);
        ASSERT_TRUE(bad) << c.body.substr(0, 40);
        EXPECT_EQ(bad->status, c.status) << c.type << " " << c.body.substr(0, 40);
        if (c.status != 403) {
            EXPECT_NE(bad->body.find("\"error\""), std::string::npos) << bad->body;
        }
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

}  // namespace
}  // namespace qrx::test
