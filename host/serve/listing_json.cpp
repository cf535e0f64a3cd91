/*
 * Builds the JSON text for one opened archive: an object for each row, then a document around them
 * with the archive's own fields. The ordered JSON type keeps the keys in the order they are
 * written here.
 */
#include "listing_json.h"

#include <nlohmann/json.hpp>

#include "convert_entry.h"

namespace qrx::host::serve {

std::string ListingDocument(const OpenArchive& a, const NameDecoder& decoder, const std::string& file,
                            const std::vector<Row>& rows) {
    using Json = nlohmann::ordered_json;
    // Made an array explicitly, so an archive without rows gives [] and not null.
    Json entries = Json::array();
    for (const Row& r : rows) {
        const FormatEntry& e = *r.entry;
        Json entry = {{"index", r.index},
                      {"name", r.name},
                      {"path", r.fileName.empty() ? Json(nullptr) : Json(r.path())},
                      {"offset", e.Offset},
                      {"size", e.Size},
                      {"data_x", e.DataX},
                      {"data_y", e.DataY}};
        // The key is there only when a converter takes the entry, so readers test for its
        // presence.
        if (ConverterFor(a, r.name, e)) entry["convert"] = "png";
        entries.push_back(std::move(entry));
    }
    const Json document = {{"file", DecodeFileName(file, decoder)},
                           {"driver", DecodeFileName(a.driver().stem(), decoder)},
                           {"format", decoder.Decode(a.format())},
                           {"title", decoder.Decode(a.title())},
                           {"separator", decoder.Decode(a.separator())},
                           {"slash_names", a.info().SlashNames != 0},
                           {"extract_by_driver", a.info().ExtractByDriver != 0},
                           {"count", rows.size()},
                           {"entries", std::move(entries)}};
    // Invalid UTF-8 is replaced, as dump would otherwise throw on it.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qrx::host::serve
