// A format's descriptor: everything the driver knows about one format, kept in
// the format's own file. The dispatcher, the catalogue and the extraction read
// these records and nothing else; the order they are tried in is the list in
// format_list.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qrx_file.h"

namespace qrx::multiformat {

// Lists the open archive (positioned at 0) into the entry queue. fileName is
// the name the host gave, for readers that look for companion files beside it;
// a reader whose entries lie in a companion file makes that file the archive.
using Reader = int32_t (*)(qrx::FileReader& archive, const std::string& fileName);

// Writes one entry of the open archive to out; true only when every byte of it
// was produced and written.
using Extractor = bool (*)(const qrx::File& archive, int64_t offset, int64_t size, int32_t dataX, int32_t dataY,
                           qrx::File& out);

// One line of the catalogue GetDriverInfo hands out. place is the line's
// position there, which the contract fixes; a new format takes the next one.
struct Slot {
    int place;
    std::string_view extensions;
    std::string_view games;
};

// An upper-case extension without the dot. With Deep set, an extension that
// is claimed unseen is claimed without its file being opened; any other needs
// one of the format's signatures.
struct Extension {
    std::string_view text;
    bool claimedUnseen = false;
};

// The file matches when its leading bytes hold `bytes` at `offset`.
struct Signature {
    std::string_view bytes;
    std::size_t offset = 0;
};

// The texts ErrorInfo carries when the reader refuses the file.
struct Refusal {
    std::string_view format;
    std::string_view games;
};

struct Format {
    std::string_view name = {};  // names the format in tests and messages
    std::string_view title = {};  // what GetFormatTitle says once it is listed ("Quake PAK")
    std::span<const Slot> slots = {};
    std::span<const Extension> extensions = {};
    std::span<const Signature> signatures = {};
    Reader reader = nullptr;
    Refusal refusal = {};
    Extractor extractor = nullptr;  // null: entries are plain byte ranges
};


}  // namespace qrx::multiformat
