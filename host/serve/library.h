// The archives a server offers, their listings (made once, on first use)
// and access to their entries through the drivers.
//
// A driver holds one archive open at a time in its own state, so each driver
// has one lock and one archive open in it; asking for another archive of the
// same driver lists that one again (from the driver, the cache only keeps
// names and fields). The lock of one driver never holds up another driver,
// nor the questions answered from the cache.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "discovery.h"

namespace qrx::host::serve {

// One entry as the server names and sends it.
struct EntryFacts {
    std::string name;  // decoded, as stored
    std::string path;  // as extract writes it; empty when it writes nothing
    int64_t size = 0;
    bool convert = false;  // a converter knows it
};

struct Listing {
    std::string document;  // the `qrx list --json` document
    std::vector<EntryFacts> entries;  // by index
    std::size_t driver = 0;  // the driver that lists it
    std::string format;
};

enum class ListState { Idle, Listing, Done, Failed };

struct ListingProgress {
    ListState state = ListState::Idle;
    int percent = 0;
    std::string error;
};

class Library {
public:
    Library(const DriverList& drivers, std::vector<FoundArchive> archives, std::string encoding, bool deep);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::size_t size() const { return archives_.size(); }
    const FoundArchive& archive(std::size_t id) const { return archives_[id].found; }
    const std::string& encoding() const { return encoding_; }

    // `[{"id", "path", "driver", "format", "count", "size"}]`; count is null
    // until the archive was listed.
    std::string ArchivesDocument() const;
    ListingProgress Progress(std::size_t id) const;

    // The listing, made now if it was not made yet; null (and why) when no
    // driver lists the archive.
    std::shared_ptr<const Listing> List(std::size_t id, std::string* error);

    // Calls use with the archive open in its driver, under that driver's lock.
    using Use = std::function<void(const OpenArchive&, const Listing&)>;
    bool WithOpen(std::size_t id, const Use& use, std::string* error);

private:
    struct Served {
        FoundArchive found;
        std::mutex lister;  // one request lists the archive; the others wait for it
        std::atomic<int> percent{0};
        // Under mutex_:
        ListState state = ListState::Idle;
        std::string error;
        std::shared_ptr<const Listing> listing;
    };
    struct DriverSlot {
        std::mutex lock;
        std::unique_ptr<OpenArchive> open;  // the archive the driver holds
        std::size_t openId = 0;
    };

    // With slot's lock held: opens the archive in that driver alone.
    OpenResult OpenIn(std::size_t driver, Served& served);
    std::shared_ptr<const Listing> MakeListing(std::size_t id, std::size_t driver, const OpenArchive& archive);

    const DriverList& drivers_;
    std::string encoding_;
    bool deep_;
    std::vector<Served> archives_;
    std::vector<std::unique_ptr<DriverSlot>> slots_;
    mutable std::mutex mutex_;
};

}  // namespace qrx::host::serve
