/*
 * Lists archives through their drivers, keeps each outcome, and brings an archive back into its
 * driver when its entries are wanted. List tries the claimants in order and publishes the result;
 * WithOpen starts from List, then makes sure the driver's slot holds that archive before it runs
 * the caller's function. Locks are taken in the order lister, slot lock, mutex_. mutex_ is not
 * held while an archive is being opened, so Progress and ArchivesDocument can answer during a long
 * listing.
 */
#include "library.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "convert_entry.h"
#include "json_writer.h"
#include "names.h"
#include "rows.h"

namespace qrx::host::serve {

namespace {

// The percentages a driver reports go to the archive this thread lists;
// drivers call back on the thread that called ReadFormat.
thread_local std::atomic<int>* listingPercent = nullptr;

// The callback receives nothing but the number, so the thread-local pointer that OpenIn sets tells
// it which archive is meant. Threads listing through different drivers therefore do not mix their
// counts. Relaxed order is enough because no other data is read on the strength of this value.
void OnPercent(uint8_t percent) {
    if (listingPercent) listingPercent->store(std::min<int>(percent, 100), std::memory_order_relaxed);
}


}  // namespace

Library::Library(const DriverList& drivers, std::vector<FoundArchive> archives, std::string encoding, bool deep)
    : drivers_(drivers), encoding_(std::move(encoding)), deep_(deep), archives_(archives.size()) {
    // Served holds a mutex and an atomic and cannot be moved, so archives_ gets its final length
    // at once and only found is filled in. An archive's id is its position here.
    for (std::size_t i = 0; i < archives.size(); ++i) archives_[i].found = std::move(archives[i]);
    for (std::size_t i = 0; i < drivers.size(); ++i) slots_.push_back(std::make_unique<DriverSlot>());
}

Library::~Library() = default;

std::string Library::ArchivesDocument() const {
    using Json = nlohmann::ordered_json;
    const NameDecoder decoder(encoding_);
    Json list = Json::array();
    std::lock_guard<std::mutex> held(mutex_);
    for (std::size_t id = 0; id < archives_.size(); ++id) {
        const Served& s = archives_[id];
        const Listing* listing = s.listing.get();
        // Before its listing an archive shows the first driver that claims it.
        Json driver = nullptr;
        if (listing) {
            driver = DecodeFileName(drivers_[listing->driver]->stem(), decoder);
        } else if (!s.found.claimants.empty()) {
            driver = DecodeFileName(drivers_[s.found.claimants.front()]->stem(), decoder);
        }
        list.push_back({{"id", id},
                        {"path", DecodeFileName(s.found.shown, decoder)},
                        {"driver", driver},
                        {"format", listing ? Json(decoder.Decode(listing->format)) : Json(nullptr)},
                        {"count", listing ? Json(listing->entries.size()) : Json(nullptr)},
                        {"size", s.found.size}});
    }
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ListingProgress Library::Progress(std::size_t id) const {
    ListingProgress p;
    std::lock_guard<std::mutex> held(mutex_);
    const Served& s = archives_[id];
    p.state = s.state;
    p.error = s.error;
    // Done shows 100 whatever the driver last reported, also while WithOpen opens the archive
    // again and the counter moves.
    p.percent = s.state == ListState::Done ? 100 : s.percent.load(std::memory_order_relaxed);
    return p;
}

OpenResult Library::OpenIn(std::size_t driver, Served& served) {
    DriverSlot& slot = *slots_[driver];
    // Listing another archive replaces what the driver holds: close it first.
    slot.open.reset();
    ChooseOptions choose;
    choose.deep = deep_;
    choose.driverName = drivers_[driver]->stem();
    choose.percent = &OnPercent;
    listingPercent = &served.percent;
    OpenResult result = Open(drivers_, served.found.path, choose);
    listingPercent = nullptr;
    return result;
}

std::shared_ptr<const Listing> Library::MakeListing(std::size_t id, std::size_t driver, const OpenArchive& archive) {
    const NameDecoder decoder(encoding_);
    const std::vector<Row> rows = MakeRows(archive, decoder, Order::Archive);
    auto listing = std::make_shared<Listing>();
    std::vector<const Row*> all;
    all.reserve(rows.size());
    for (const Row& r : rows) all.push_back(&r);
    // found is read without mutex_ because it does not change after the constructor. The pointers
    // in all point into rows, which must stay as it is until this call returns.
    listing->document = ListingJson(archive, decoder, archives_[id].found.shown, all);
    listing->entries.resize(rows.size());
    for (const Row& r : rows) {
        // Placed by the row's own index, so entries[i] matches archive.entries()[i] whatever order
        // the rows come in.
        EntryFacts& facts = listing->entries[r.index];
        facts.name = r.name;
        facts.path = r.path();
        facts.size = r.entry->Size;
        facts.convert = ConverterFor(archive, r.name, *r.entry) != nullptr;
    }
    listing->driver = driver;
    listing->format = archive.format();
    return listing;
}

std::shared_ptr<const Listing> Library::List(std::size_t id, std::string* error) {
    Served& served = archives_[id];
    const auto finished = [&]() -> bool {
        std::lock_guard<std::mutex> held(mutex_);
        if (served.state == ListState::Failed) *error = served.error;
        return served.state == ListState::Done || served.state == ListState::Failed;
    };
    std::lock_guard<std::mutex> listing(served.lister);
    // Checked only after lister is held, so a request that waited finds the outcome of the one
    // before it. A failure is kept too and not tried again; the listing returned is then null.
    // Reading served.listing here without mutex_ is sound because it is written only with lister
    // held.
    if (finished()) return served.listing;
    {
        std::lock_guard<std::mutex> held(mutex_);
        served.state = ListState::Listing;
    }
    std::string refusal = served.found.shown + ": no driver recognises this file";
    // Only a refusal ranked above 0 replaces the general message, and on a tie the earlier
    // driver's stays: with ranks 1, 2, 2 the second one is reported.
    int best = 0;
    for (const std::size_t d : served.found.claimants) {
        DriverSlot& slot = *slots_[d];
        std::lock_guard<std::mutex> driverHeld(slot.lock);
        OpenResult result = OpenIn(d, served);
        if (result.archive) {
            std::shared_ptr<const Listing> made = MakeListing(id, d, *result.archive);
            // The archive stays open in the slot, so a WithOpen that follows need not open it
            // again.
            slot.open = std::move(result.archive);
            slot.openId = id;
            std::lock_guard<std::mutex> held(mutex_);
            served.listing = made;
            served.state = ListState::Done;
            return made;
        }
        if (RefusalRank(result.code) > best) {
            best = RefusalRank(result.code);
            refusal = result.message;
            // The drivers name the file by the path they were given; people know it by its shown name.
            if (refusal.rfind(served.found.path, 0) == 0) {
                // With shown "a/x.bin", "/srv/a/x.bin: bad header" becomes "a/x.bin: bad header".
                refusal = served.found.shown + refusal.substr(served.found.path.size());
            }
        }
    }
    std::lock_guard<std::mutex> held(mutex_);
    served.state = ListState::Failed;
    served.error = refusal;
    *error = refusal;
    return nullptr;
}

bool Library::WithOpen(std::size_t id, const Use& use, std::string* error) {
    const std::shared_ptr<const Listing> listing = List(id, error);
    if (!listing) return false;
    DriverSlot& slot = *slots_[listing->driver];
    std::lock_guard<std::mutex> driverHeld(slot.lock);
    // The slot was not locked between List and here, so another archive may have taken it.
    if (!slot.open || slot.openId != id) {
        OpenResult result = OpenIn(listing->driver, archives_[id]);
        if (!result.archive) {
            *error = result.message.empty() ? "the driver no longer lists the archive" : result.message;
            return false;
        }
        // Callers use one index for both the cached facts and the fresh entries, so a different
        // count is refused. The slot stays empty then, since OpenIn has already cleared it.
        if (result.archive->entries().size() != listing->entries.size()) {
            *error = "the archive changed since it was listed";
            return false;
        }
        slot.open = std::move(result.archive);
        slot.openId = id;
    }
    // Runs with the slot's lock held: use must not call WithOpen for an archive of the same
    // driver, which would deadlock, nor keep the reference to the archive afterwards.
    use(*slot.open, *listing);
    return true;
}

}  // namespace qrx::host::serve
