#include "rows.h"

#include <fnmatch.h>

#include <algorithm>
#include <set>

#include "converter.h"
#include "staging.h"

namespace qrx::host {

bool ParseOrder(const std::string& text, Order* order) {
    if (text == "archive" || text == "offset") {
        *order = Order::Archive;
    } else if (text == "driver") {
        *order = Order::Driver;
    } else if (text == "name") {
        *order = Order::Name;
    } else {
        return false;
    }
    return true;
}

std::string Row::path() const {
    if (fileName.empty()) return {};
    std::string out;
    for (const auto& f : folders) out += f + "/";
    return out + fileName;
}

namespace {

// Most drivers queue entries as they read the directory and hand out the
// last queued first; a few hand them out in directory order. Which one this
// driver does shows in its offsets: mostly falling from one entry to the next
// means the directory came reversed.
bool HandedOutReversed(const std::vector<Row>& rows) {
    std::size_t falling = 0;
    std::size_t rising = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].entry->Offset < rows[i - 1].entry->Offset) ++falling;
        if (rows[i].entry->Offset > rows[i - 1].entry->Offset) ++rising;
    }
    return falling >= rising;
}

void PlaceOutput(Row& row, std::set<std::string>& used, bool convert) {
    SafePath safe = SanitizeEntryPath(row.name);
    if (!safe.error.empty()) {
        row.refusal = safe.error;
        return;
    }
    if (safe.components.empty()) {
        // An empty name says nothing; a name such as "." that holds data
        // names no file it could be written to, and that is a failure.
        if (row.name.empty() || row.entry->Size <= 0) {
            row.skipped = true;
        } else {
            row.refusal = "names no file to write to: not written";
        }
        return;
    }
    long pid = 0;
    if (IsPrivateFolderName(safe.components.front(), &pid)) {
        // A later run would take such a folder for one a killed run left.
        row.refusal = "the name is kept for qrx's private folders: not written";
        return;
    }
    std::string fileName = safe.components.back();
    safe.components.pop_back();
    std::string folderKey;
    for (const auto& c : safe.components) folderKey += c + "/";
    const auto place = [&](const std::string& wanted) {
        std::string target = wanted;
        for (int n = 1; used.count(folderKey + target); ++n) target = NumberedName(wanted, n);
        used.insert(folderKey + target);
        return target;
    };
    if (convert) {
        // The converter may yet decline the entry, and it is then written
        // as is: that name is kept too, so it cannot clash with another.
        row.convert = true;
        row.fileName = place(convert::ReplaceExtension(fileName, ".png"));
        row.rawFileName = place(fileName);
    } else {
        row.fileName = place(fileName);
    }
    row.folders = std::move(safe.components);
}

}  // namespace

std::vector<Row> MakeRows(const OpenArchive& archive, const NameDecoder& decoder, Order order,
                          const std::function<bool(const Row&)>& converts) {
    std::vector<Row> rows;
    rows.reserve(archive.entries().size());
    for (const FormatEntry& e : archive.entries()) {
        Row row;
        row.index = rows.size();
        row.entry = &e;
        row.name = decoder.Decode(FromCounted(e.FileName));
        row.shown = SlashName(row.name);
        rows.push_back(std::move(row));
    }
    // By offset; entries at one offset in the directory's order.
    const bool reversed = HandedOutReversed(rows);
    std::stable_sort(rows.begin(), rows.end(), [reversed](const Row& a, const Row& b) {
        if (a.entry->Offset != b.entry->Offset) return a.entry->Offset < b.entry->Offset;
        return reversed ? a.index > b.index : a.index < b.index;
    });
    std::set<std::string> used;
    for (Row& row : rows) PlaceOutput(row, used, converts && converts(row));
    if (order == Order::Driver) {
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.index < b.index; });
    } else if (order == Order::Name) {
        // Each path once, not once per comparison.
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            keys.emplace_back(rows[i].fileName.empty() ? rows[i].shown : rows[i].path(), i);
        }
        std::sort(keys.begin(), keys.end());  // ties keep their order: the position decides
        std::vector<Row> sorted;
        sorted.reserve(rows.size());
        for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
        rows = std::move(sorted);
    }
    return rows;
}

bool Selects(const Selection& selection, const Row& row) {
    if (selection.empty()) return true;
    for (const long long i : selection.indexes) {
        if (i >= 0 && static_cast<std::size_t>(i) == row.index) return true;
    }
    for (const auto& p : selection.patterns) {
        if (::fnmatch(p.c_str(), row.shown.c_str(), FNM_CASEFOLD) == 0) return true;
        // A pattern copied from a listing with "\" folders: "\" then is no escape.
        if (p.find('\\') != std::string::npos &&
            ::fnmatch(SlashName(p).c_str(), row.shown.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) {
            return true;
        }
    }
    return false;
}

std::string Printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace qrx::host
