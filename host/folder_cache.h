// The output folders of one extraction, kept open by path, so that an entry
// whose folder was entered before costs no walk down its path.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "staging.h"

namespace qrx::host {

class FolderCache {
public:
    struct Folder {
        std::shared_ptr<const Fd> fd;  // held by whoever still writes into it
        bool fresh = false;            // made by this run: it held nothing of anyone else's
    };

    // rootFresh: the output folder itself was made by this run. At most
    // maxOpen folders stay open; the least recently used go first.
    FolderCache(int rootFd, bool rootFresh, std::size_t maxOpen);

    // Opens (creating as needed) the folders below the output folder;
    // beforeWalking runs first when the folder is not open already.
    bool Open(const std::vector<std::string>& folders, Folder* out, std::string* error,
              const std::function<void()>& beforeWalking = {});

private:
    struct Node {
        Folder folder;
        std::list<std::string>::iterator use;
    };
    const Folder* Find(const std::string& key);
    void Keep(const std::string& key, Folder folder);

    Folder root_;
    std::string rootError_;  // why the output folder could not be held, if it could not
    std::size_t maxOpen_;
    std::unordered_map<std::string, Node> open_;
    std::list<std::string> uses_;              // most recently used first
    std::unordered_set<std::string> made_;     // every folder this run made, open or not
    std::string key_;                          // scratch for building keys
};

// The key of a folder path: its components joined by "/".
std::string FolderKey(const std::vector<std::string>& folders, std::size_t depth);

}  // namespace qrx::host
