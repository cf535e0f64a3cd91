#include "routes.h"

#include <httplib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "assets.h"
#include "convert_entry.h"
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
    std::string body;                 // when the reply fits in memory
    std::shared_ptr<Fd> file;         // else the entry, written to a memory file
    std::size_t fileSize = 0;
};

void SendReply(httplib::Response& res, Reply& reply) {
    if (!reply.error.empty()) {
        SendError(res, reply.status, reply.error);
        return;
    }
    if (!reply.disposition.empty()) res.set_header("Content-Disposition", reply.disposition);
    if (!reply.file) {
        res.set_content(std::move(reply.body), reply.contentType.c_str());
        return;
    }
    std::shared_ptr<Fd> file = reply.file;
    res.set_content_provider(reply.fileSize, reply.contentType.c_str(),
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 char buffer[65536];
                                 const std::size_t want = std::min(length, sizeof buffer);
                                 const ssize_t n = ::pread(file->get(), buffer, want, static_cast<off_t>(offset));
                                 if (n <= 0) return false;
                                 return sink.write(buffer, static_cast<std::size_t>(n));
                             });
}

// The entry written by its driver into a memory file nobody else sees.
bool WriteToMemory(const OpenArchive& archive, const FormatEntry& entry, Reply& reply) {
    auto file = std::make_shared<Fd>(::memfd_create("qrx-entry", MFD_CLOEXEC));
    if (!file->ok()) {
        reply.status = 500;
        reply.error = std::string("cannot make a memory file: ") + std::strerror(errno);
        return false;
    }
    std::string error;
    if (!WriteEntryTo(archive, entry, file->get(), &error)) {
        reply.status = 500;
        reply.error = error;
        return false;
    }
    const off_t size = ::lseek(file->get(), 0, SEEK_END);
    if (size < 0) {
        reply.status = 500;
        reply.error = std::string("cannot read the entry back: ") + std::strerror(errno);
        return false;
    }
    reply.file = std::move(file);
    reply.fileSize = static_cast<std::size_t>(size);
    return true;
}

// The first bytes of the memory file, at most limit.
bool ReadStart(Reply& reply, std::size_t limit, std::string* out) {
    out->assign(std::min(limit, reply.fileSize), '\0');
    std::size_t got = 0;
    while (got < out->size()) {
        const ssize_t n = ::pread(reply.file->get(), out->data() + got, out->size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out->resize(got);
    return got == std::min(limit, reply.fileSize);
}

void ConvertedReply(const OpenArchive& archive, const FormatEntry& entry, const EntryFacts& facts,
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
        const FormatEntry& entry = archive.entries()[*index];
        const EntryFacts& facts = listing.entries[*index];
        if (convert) return ConvertedReply(archive, entry, facts, *site.options, inlineShown, reply);
        if (!WriteToMemory(archive, entry, reply)) return;
        const std::string base(BaseName(facts.path.empty() ? facts.name : facts.path));
        reply.contentType = std::string(ContentTypeFor(base));
        reply.disposition = ContentDisposition(inlineShown, base);
    }, &error);
    if (!used) return SendError(res, 500, error);
    if (reply.error.empty() && reply.file && (head > 0 || text)) {
        std::string start;
        if (!ReadStart(reply, head > 0 ? head : kTextBytes, &start)) {
            return SendError(res, 500, std::string("cannot read the entry back: ") + std::strerror(errno));
        }
        reply.file.reset();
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

void ZipRoute(const Site& site, const httplib::Request& req, httplib::Response& res) {
    const std::optional<std::size_t> id = ArchiveId(site, req, res);
    if (!id) return;
    const std::size_t count = req.get_param_value_count("index");
    if (count == 0) return SendError(res, 400, "name the entries with index=");
    std::vector<std::size_t> wanted;
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::size_t> index = ParseNumber(req.get_param_value("index", i));
        if (!index) return SendError(res, 400, "bad entry index");
        if (seen.insert(*index).second) wanted.push_back(*index);
    }
    Reply reply;
    std::string error;
    const bool used = site.library->WithOpen(*id, [&](const OpenArchive& archive, const Listing& listing) {
        ZipBuilder zip;
        for (const std::size_t index : wanted) {
            if (index >= listing.entries.size()) {
                reply.status = 404;
                reply.error = "no entry has index " + std::to_string(index);
                return;
            }
            const EntryFacts& facts = listing.entries[index];
            if (facts.path.empty()) {
                reply.status = 400;
                reply.error = "entry " + std::to_string(index) + " has no name it can be saved under";
                return;
            }
            std::string why;
            auto bytes = ReadEntryBytes(archive, archive.entries()[index], &why);
            if (!bytes || !zip.Add(facts.path, std::move(*bytes), &why)) {
                reply.status = 500;
                reply.error = facts.path + ": " + why;
                return;
            }
        }
        std::string why;
        std::optional<std::string> made = zip.Finish(&why);
        if (!made) {
            reply.status = 500;
            reply.error = why;
            return;
        }
        reply.body = std::move(*made);
    }, &error);
    if (!used) return SendError(res, 500, error);
    if (reply.error.empty()) {
        const NameDecoder decoder(site.library->encoding());
        const std::string shown = DecodeFileName(site.library->archive(*id).shown, decoder);
        reply.contentType = "application/zip";
        reply.disposition = ContentDisposition(false, std::string(BaseName(shown)) + ".zip");
    }
    SendReply(res, reply);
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
    server.set_pre_routing_handler([site](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-store");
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
    server.Get(R"(/api/archives/([^/]+)/zip)",
               [site](const httplib::Request& req, httplib::Response& res) { ZipRoute(site, req, res); });
}

}  // namespace qrx::host::serve
