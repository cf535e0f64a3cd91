/*
 * Resolves a folder path to an open descriptor, walking down and creating only what is not already
 * held. Open looks up the full path, then the nearest open ancestor, and opens each remaining
 * component relative to its parent's descriptor. Each key in open_ has one node in uses_, so both
 * must change together.
 */
#include "folder_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrx::host {

std::string FolderKey(const std::vector<std::string>& folders, std::size_t depth) {
    std::string key;
    for (std::size_t i = 0; i < depth; ++i) {
        if (i > 0) key += '/';
        key += folders[i];
    }
    return key;
}

// The limit is raised to at least 1 because Keep evicts before inserting and would otherwise call
// back() on an empty list.
FolderCache::FolderCache(int rootFd, bool rootFresh, std::size_t maxOpen) : maxOpen_(maxOpen < 1 ? 1 : maxOpen) {
    root_.fd = std::make_shared<const Fd>(::dup(rootFd));
    root_.fresh = rootFresh;
    if (!root_.fd->ok()) rootError_ = std::string("cannot open the output folder: ") + std::strerror(errno);
}

const FolderCache::Folder* FolderCache::Find(const std::string& key) {
    const auto it = open_.find(key);
    if (it == open_.end()) return nullptr;
    // Splicing moves the node without invalidating the iterator stored in the map.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return &it->second.folder;
}

void FolderCache::Keep(const std::string& key, Folder folder) {
    if (open_.size() >= maxOpen_) {
        // Erase from the map first: the list node holds the key.
        open_.erase(uses_.back());
        uses_.pop_back();
    }
    uses_.push_front(key);
    open_.emplace(key, Node{std::move(folder), uses_.begin()});
}

bool FolderCache::Open(const std::vector<std::string>& folders, Folder* out, std::string* error,
                       const std::function<void()>& beforeWalking) {
    if (folders.empty()) {
        if (!root_.fd->ok()) {
            *error = rootError_;
            return false;
        }
        *out = root_;
        return true;
    }
    key_ = FolderKey(folders, folders.size());
    if (const Folder* found = Find(key_)) {
        *out = *found;
        return true;
    }
    if (beforeWalking) beforeWalking();
    // Walk down from the deepest folder of the path that is open.
    std::size_t depth = folders.size() - 1;
    Folder current = root_;
    for (; depth > 0; --depth) {
        if (const Folder* found = Find(FolderKey(folders, depth))) {
            current = *found;
            break;
        }
    }
    if (!current.fd->ok()) {
        *error = rootError_;
        return false;
    }
    for (; depth < folders.size(); ++depth) {
        bool made = false;
        Fd next = OpenFolder(current.fd->get(), folders[depth], &made, error);
        if (!next.ok()) return false;
        const std::string key = FolderKey(folders, depth + 1);
        if (made) made_.insert(key);
        current.fd = std::make_shared<const Fd>(std::move(next));
        // made_ outlives eviction, so a reopened folder still counts as fresh.
        current.fresh = made || made_.count(key) != 0;
        Keep(key, current);
    }
    *out = current;
    return true;
}

}  // namespace qrx::host
