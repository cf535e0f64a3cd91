#include "routes.h"

#include <httplib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "assets.h"
#include "convert_entry.h"
#include "entry_source.h"
#include "extract.h"
#include "http_names.h"
#include "names.h"
#include "staging.h"
#include "token.h"
#include "zip_build.h"

namespace qrx::host::serve {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCookieName = "qrx_token";
constexpr std::size_t kMaxHead = 65536;
constexpr std::size_t kTextBytes = 65536;
constexpr const char* kJsonType = "application/json";
constexpr std::size_t kMaxFormBody = std::size_t(4) << 20;  // room for some 500 000 indexes
constexpr const char* kZipName = "selection.zip";
constexpr const char* kPagePolicy =
    "default-src 'self'; img-src 'self' blob: data:; media-src 'self' blob:; style-src 'self'; script-src 'self'; "
    "object-src 'none'; frame-ancestors 'none'";

void SendError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    const Json body = {{"error", text}};
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

// A decimal number without sign or spaces that fits; nothing else is an id or an index.
std::optional<std::size_t> ParseNumber(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value of the cookie name in the request's Cookie headers, if any.
std::optional<std::string> CookieValue(const httplib::Request& req, std::string_view name) {
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::string_view rest = header;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(';'), rest.size());
            std::string_view pair = rest.substr(0, end);
            rest.remove_prefix(end == rest.size() ? end : end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

// A token in the query is what counts when there is one; the cookie only stands in for it.
bool HasToken(const httplib::Request& req, const std::string& token) {
    if (req.has_param("token")) return req.get_param_value_count("token") == 1 && SameToken(req.get_param_value("token"), token);
    const std::optional<std::string> cookie = CookieValue(req, kCookieName);
    return cookie && SameToken(*cookie, token);
}

// Any web page the user visits may send requests to a loopback port, and
// through DNS rebinding under a name of its own: only our own names pass.
bool HostIsOurs(const httplib::Request& req, int port) {
    if (req.get_header_value_count("Host") != 1) return false;
    const std::string host = req.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

// The archive id of the route's first group: 400 when it is no number, 404 when no archive has it.
std::optional<std::size_t> ArchiveId(const Site& site, const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::size_t> id = ParseNumber(req.matches[1]);
    if (!id) {
        SendError(res, 400, "bad archive id");
        return std::nullopt;
    }
    if (*id >= site.library->size()) {
        SendError(res, 404, "no archive has id " + std::to_string(*id));
        return std::nullopt;
    }
    return id;
}

// A flag given as "1" (on) or "0" (off); false for anything else, which is a bad request.
bool Flag(const httplib::Request& req, const char* name, bool* on) {
    *on = false;
    if (!req.has_param(name)) return true;
    const std::string value = req.get_param_value(name);
    if (value != "1" && value != "0") return false;
    *on = value == "1";
    return true;
}

// What the entry route sends, made while the driver is held and sent after.
struct Reply {
    int status = 200;
    std::string error;
    std::string contentType;
    std::string disposition;
    std::string body;     // when the reply is small: a picture, the start of an entry
    EntrySource source;   // else where it is read from, a buffer at a time, while it is sent
};

constexpr std::size_t kSendChunk = 65536;

// Sends the range of the source through one buffer; the source's descriptor
// (and with it an unnamed temporary file) goes when the response does,
// whether it was sent whole or the client went away.
void SendSource(httplib::Response& res, const EntrySource& source, const std::string& contentType) {
    res.set_content_provider(static_cast<std::size_t>(source.size), contentType.c_str(),
                             [source](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buffer[kSendChunk];
                                 const int64_t n = ReadSource(source, static_cast<int64_t>(offset), buffer,
                                                              std::min(length, sizeof buffer));
                                 if (n <= 0) return false;
                                 return sink.write(buffer, static_cast<std::size_t>(n));
                             });
}

void SendReply(httplib::Response& res, Reply& reply) {
    if (!reply.error.empty()) {
        SendError(res, reply.status, reply.error);
        return;
    }
    if (!reply.disposition.empty()) res.set_header("Content-Disposition", reply.disposition);
    if (!reply.source.fd) {
        res.set_content(std::move(reply.body), reply.contentType.c_str());
        return;
    }
    SendSource(res, reply.source, reply.contentType);
}

void ConvertedReply(const OpenArchive& archive, const ListedEntry& entry, const EntryFacts& facts,
                    const ServeOptions& options, bool inlineShown, Reply& reply) {
    const convert::ConverterRow* converter = ConverterFor(archive, facts.name, entry);
    if (!converter) {
        reply.status = 404;
        reply.error = "no converter applies to this entry";
        return;
    }
    std::string error;
    const auto bytes = ReadEntryBytes(archive, entry, &error);
    if (!bytes) {
        reply.status = 500;
        reply.error = error;
        return;
    }
    const convert::ConvertResult result = ConvertBytes(archive, *converter, facts.name, entry, *bytes, options.convert);
    if (result.files.empty() || !result.files.front().picture) {
        reply.status = 404;
        reply.error = "the converter makes no picture of this entry" + (result.warning.empty() ? "" : ": " + result.warning);
        return;
    }
    std::vector<uint8_t> png;
    if (!EncodeOutput(result.files.front(), options.convert.pngLevel, png, &error)) {
        reply.status = 500;
        reply.error = error;
        return;
    }
    reply.body.assign(png.begin(), png.end());
    reply.contentType = "image/png";
    const std::string base(BaseName(facts.path.empty() ? facts.name : facts.path));
    reply.disposition = ContentDisposition(inlineShown, convert::ReplaceExtension(base, result.files.front().suffix));
}

void EntryRoute(const Site& site, const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::size_t> id = ArchiveId(site, req, res);
    if (!id) return;
    const std::optional<std::size_t> index = ParseNumber(req.matches[2]);
    if (!index) return SendError(res, 400, "bad entry index");
    bool text = false;
    bool inlineShown = false;
    if (!Flag(req, "text", &text) || !Flag(req, "inline", &inlineShown)) {
        return SendError(res, 400, "text and inline take 1 or 0");
    }
    const bool convert = req.has_param("convert");
    if (convert && req.get_param_value("convert") != "png") return SendError(res, 400, "convert takes png");
    std::size_t head = 0;
    if (req.has_param("head")) {
        const std::optional<std::size_t> n = ParseNumber(req.get_param_value("head"));
        if (!n || *n < 1 || *n > kMaxHead) return SendError(res, 400, "head takes a number from 1 to 65536");
        head = *n;
    }
    if (int(convert) + int(head > 0) + int(text) > 1) return SendError(res, 400, "convert, head and text go alone");

    Reply reply;
    std::string error;
    const bool used = site.library->WithOpen(*id, [&](const OpenArchive& archive, const Listing& listing) {
        if (*index >= listing.entries.size()) {
            reply.status = 404;
            reply.error = "no entry has index " + std::to_string(*index);
            return;
        }
        const ListedEntry& entry = archive.entries()[*index];
        const EntryFacts& facts = listing.entries[*index];
        if (convert) return ConvertedReply(archive, entry, facts, *site.options, inlineShown, reply);
        std::string why;
        if (!OpenEntrySource(archive, entry, &reply.source, &why)) {
            reply.status = 500;
            reply.error = why;
            return;
        }
        const std::string base(BaseName(facts.path.empty() ? facts.name : facts.path));
        reply.contentType = std::string(ContentTypeFor(base));
        reply.disposition = ContentDisposition(inlineShown, base);
    }, &error);
    if (!used) return SendError(res, 500, error);
    if (reply.error.empty() && reply.source.fd && (head > 0 || text)) {
        std::string start;
        std::string why;
        if (!ReadSourceStart(reply.source, head > 0 ? head : kTextBytes, &start, &why)) return SendError(res, 500, why);
        reply.source = EntrySource();
        if (text) {
            const NameDecoder decoder(site.library->encoding());
            reply.body = decoder.Decode(start);
            reply.contentType = "text/plain; charset=utf-8";
        } else {
            reply.body = std::move(start);
            reply.contentType = "application/octet-stream";
        }
        reply.disposition = "inline";
    }
    SendReply(res, reply);
}

// The chosen entries, each once, in the order first named; false (and the
// reply sent) when one is no index.
bool ChosenEntries(const std::vector<std::string>& texts, httplib::Response& res, std::vector<std::size_t>* wanted) {
    if (texts.empty()) {
        SendError(res, 400, "name the entries with index=");
        return false;
    }
    std::set<std::size_t> seen;
    for (const std::string& text : texts) {
        const std::optional<std::size_t> index = ParseNumber(text);
        if (!index) {
            SendError(res, 400, "bad entry index");
            return false;
        }
        if (seen.insert(*index).second) wanted->push_back(*index);
    }
    return true;
}

// The ZIP is written to a file in a private folder and sent from it; the
// folder goes when the request ends, the file with the last descriptor.
void ZipRoute(const Site& site, const httplib::Request& req, httplib::Response& res,
              const std::vector<std::string>& indexTexts) {
    const std::optional<std::size_t> id = ArchiveId(site, req, res);
    if (!id) return;
    std::vector<std::size_t> wanted;
    if (!ChosenEntries(indexTexts, res, &wanted)) return;
    std::string error;
    const std::string tempRoot = TemporaryRoot();
    const Fd root(::open(tempRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.ok()) return SendError(res, 500, "cannot open the temporary folder: " + std::string(std::strerror(errno)));
    const std::unique_ptr<PrivateFolder> folder = PrivateFolder::Create(root.get(), &error);
    if (!folder) return SendError(res, 500, error);
    // Named through our descriptor of the folder: no rename of a folder on
    // the way, nor a driver's change of the working folder, moves it.
    const std::string zipPath = "/proc/self/fd/" + std::to_string(folder->fd()) + "/" + kZipName;

    Reply reply;
    const bool used = site.library->WithOpen(*id, [&](const OpenArchive& archive, const Listing& listing) {
        for (const std::size_t index : wanted) {
            if (index >= listing.entries.size()) {
                reply.status = 404;
                reply.error = "no entry has index " + std::to_string(index);
                return;
            }
            if (listing.entries[index].path.empty()) {
                reply.status = 400;
                reply.error = "entry " + std::to_string(index) + " has no name it can be saved under";
                return;
            }
        }
        ZipBuilder zip(zipPath);
        std::string why;
        for (const std::size_t index : wanted) {
            const ListedEntry& entry = archive.entries()[index];
            const auto open = [&archive, &entry](EntrySource* source, std::string* failure) {
                return OpenEntrySource(archive, entry, source, failure);
            };
            if (!zip.Add(listing.entries[index].path, open, &why)) {
                reply.status = 500;
                reply.error = why;
                return;
            }
        }
        if (!zip.Finish(&why)) {
            reply.status = 500;
            reply.error = why;
        }
    }, &error);
    if (!used) return SendError(res, 500, error);
    if (reply.error.empty()) {
        auto file = std::make_shared<Fd>(::openat(folder->fd(), kZipName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!file->ok() || ::fstat(file->get(), &st) != 0) {
            return SendError(res, 500, "cannot read the ZIP file back: " + std::string(std::strerror(errno)));
        }
        reply.source.fd = std::move(file);
        reply.source.size = st.st_size;
        const NameDecoder decoder(site.library->encoding());
        const std::string shown = DecodeFileName(site.library->archive(*id).shown, decoder);
        reply.contentType = "application/zip";
        reply.disposition = ContentDisposition(false, std::string(BaseName(shown)) + ".zip");
    }
    SendReply(res, reply);
}

// True for a form body's type, with or without parameters such as its charset.
bool IsFormType(std::string_view type) {
    type = type.substr(0, std::min(type.find(';'), type.size()));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    return type.size() == kForm.size() &&
           std::equal(type.begin(), type.end(), kForm.begin(), [](char a, char b) { return std::tolower(a) == b; });
}

// The values of a form body of index=I&index=J…; false for any other field.
bool FormIndexes(std::string_view body, std::vector<std::string>* out) {
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('&'), body.size());
        const std::string_view pair = body.substr(0, end);
        body.remove_prefix(end == body.size() ? end : end + 1);
        if (pair.empty()) continue;
        if (pair.substr(0, 6) != "index=") return false;
        out->emplace_back(pair.substr(6));
    }
    return true;
}

// A selection too long for a URI comes as a form body.
void ZipPostRoute(const Site& site, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& read) {
    if (!IsFormType(req.get_header_value("Content-Type"))) {
        return SendError(res, 400, "the selection comes as application/x-www-form-urlencoded");
    }
    std::string body;
    bool tooLong = false;
    const bool whole = read([&](const char* data, std::size_t length) {
        if (length > kMaxFormBody - body.size()) {
            tooLong = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    // The library refuses a declared length over the limit by itself, with 413 set.
    if (tooLong || res.status == 413) return SendError(res, 413, "the selection is longer than " + std::to_string(kMaxFormBody) + " bytes");
    if (!whole) return SendError(res, 400, "the selection did not come whole");
    std::vector<std::string> indexes;
    if (!FormIndexes(body, &indexes)) return SendError(res, 400, "the form takes index= fields alone");
    ZipRoute(site, req, res, indexes);
}

void PageRoute(const Site& site, const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = FindAsset(req.path);
    if (!asset) return SendError(res, 404, "no such page");
    res.set_header("Content-Security-Policy", kPagePolicy);
    if (req.path == "/" && req.has_param("token")) {
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + site.token + "; HttpOnly; SameSite=Strict; Path=/");
    }
    res.set_content(std::string(asset->bytes), std::string(asset->contentType).c_str());
}

}  // namespace

void InstallRoutes(httplib::Server& server, const Site& site) {
    // Only a selection comes as a body; anything longer is refused before it is read.
    server.set_payload_max_length(kMaxFormBody);
    server.set_pre_routing_handler([site](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
        // The library compresses every text or JSON response the client
        // accepts compressed, with Brotli at its slowest quality: seconds for
        // a big listing, for nothing on a loopback connection. The request is
        // the server's own object (only handed out as const), and this header
        // is the only thing that turns compression on.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        if (!HostIsOurs(req, site.port) || !HasToken(req, site.token)) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Unknown routes and anything else the library answers by itself get a
    // JSON reason; a refused request keeps its empty body.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 403 || !res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        SendError(res, res.status, res.status == 404 ? "no such route" : "the request failed");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string what = "unexpected failure";
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        SendError(res, 500, what);
    });

    server.Get("/", [site](const httplib::Request& req, httplib::Response& res) { PageRoute(site, req, res); });
    server.Get(R"(/assets/[^/]+)", [site](const httplib::Request& req, httplib::Response& res) { PageRoute(site, req, res); });
    server.Get("/api/archives", [site](const httplib::Request&, httplib::Response& res) {
        res.set_content(site.library->ArchivesDocument(), kJsonType);
    });
    server.Get(R"(/api/archives/([^/]+)/entries)", [site](const httplib::Request& req, httplib::Response& res) {
        const std::optional<std::size_t> id = ArchiveId(site, req, res);
        if (!id) return;
        std::string error;
        const std::shared_ptr<const Listing> listing = site.library->List(*id, &error);
        if (!listing) return SendError(res, 500, error);
        res.set_content(listing->document, kJsonType);
    });
    server.Get(R"(/api/archives/([^/]+)/progress)", [site](const httplib::Request& req, httplib::Response& res) {
        const std::optional<std::size_t> id = ArchiveId(site, req, res);
        if (!id) return;
        const ListingProgress p = site.library->Progress(*id);
        static constexpr const char* kStates[] = {"idle", "listing", "done", "failed"};
        Json body = {{"state", kStates[static_cast<int>(p.state)]}, {"percent", p.percent}};
        if (p.state == ListState::Failed) body["error"] = p.error;
        res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
    });
    server.Get(R"(/api/archives/([^/]+)/entries/([^/]+))",
               [site](const httplib::Request& req, httplib::Response& res) { EntryRoute(site, req, res); });
    server.Get(R"(/api/archives/([^/]+)/zip)", [site](const httplib::Request& req, httplib::Response& res) {
        std::vector<std::string> indexes;
        for (std::size_t i = 0; i < req.get_param_value_count("index"); ++i) indexes.push_back(req.get_param_value("index", i));
        ZipRoute(site, req, res, indexes);
    });
    server.Post(R"(/api/archives/([^/]+)/zip)", [site](const httplib::Request& req, httplib::Response& res,
                                                      const httplib::ContentReader& read) {
        ZipPostRoute(site, req, res, read);
    });
}

}  // namespace qrx::host::serve
