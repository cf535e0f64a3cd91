// The JSON of `list --json`, written straight into text: the same bytes a
// two-space-indented dump of the document gives, without building the
// document first (a large archive would spend most of its listing there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "names.h"
#include "rows.h"

namespace qrx::host {

// text as a JSON string, quotes included. '"', '\' and bytes below 0x20 are
// escaped; UTF-8 is kept as it is; a byte that cannot start or continue a
// UTF-8 sequence becomes U+FFFD, as the dump's "replace" mode does.
void AppendJsonString(std::string& out, std::string_view text);

// The pieces of the document are handed to write in order, each a few tens
// of KiB at most; a write that returns false ends the document there.
using JsonSink = std::function<bool(std::string_view)>;

// One archive's listing: file as the user named it, then rows in the order
// given. False when write refused a piece.
bool WriteListingJson(const OpenArchive& archive, const NameDecoder& decoder, const std::string& file,
                      const std::vector<const Row*>& rows, const JsonSink& write);

// The same for every entry in archive order, each row made as it is
// written rather than all kept first.
bool WriteWholeListingJson(const OpenArchive& archive, const NameDecoder& decoder, const std::string& file,
                           const JsonSink& write);

class JobPool;
class OutputRing;

// How the JSON of a whole listing is made: with more than one thread, in
// runs of chunkRows rows made on the threads (rows that are their own paths,
// as most are) or placed in turn first, the same bytes whatever the numbers.
struct ListingJobs {
    unsigned threads = 1;
    std::size_t chunkRows = 512;
    // Threads made beforehand, while the archive was read (at least
    // threads of them); without, they are made when the rows are.
    JobPool* pool = nullptr;
};

// The same written through ring: handed to its thread while this one
// places rows, or written here while the pool makes the runs; returns
// once ring has written it all.
bool WriteWholeListingJson(const OpenArchive& archive, const NameDecoder& decoder, const std::string& file,
                           OutputRing& ring, const ListingJobs& jobs = {});

// The same document as one string.
std::string ListingJson(const OpenArchive& archive, const NameDecoder& decoder, const std::string& file,
                        const std::vector<const Row*>& rows);

}  // namespace qrx::host
