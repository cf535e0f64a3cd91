#include "archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "progress.h"

namespace qrx::host {

OpenArchive::OpenArchive(const LoadedDriver* driver, std::string path, CurrentDriverInfo info, std::string title,
                         Listing listing)
    : driver_(driver), path_(std::move(path)), info_(info), title_(std::move(title)), listing_(std::move(listing)) {}

OpenArchive::~OpenArchive() { driver_->CloseFormat(); }

const LoadedDriver* FindDriver(const std::vector<std::unique_ptr<LoadedDriver>>& drivers, const std::string& name) {
    // The plug-in's file name is accepted with or without its ".so".
    const bool withSuffix = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
    const std::string stem = withSuffix ? name.substr(0, name.size() - 3) : name;
    for (const auto& d : drivers) {
        if (d->stem() == stem || d->name() == name) return d.get();
    }
    return nullptr;
}

namespace {

// The driver's reason, when it gave one, follows what its ErrorInfo says.
std::string RefusalText(int32_t code, const ErrorInfo& error, const std::string& reason = {}) {
    const std::string format = FromCounted(error.Format);
    const std::string games = FromCounted(error.Games);
    const std::string why = reason.empty() ? "" : ": " + reason;
    switch (code) {
        case kCompanionMissing:
            return (format.empty() ? std::string("archive") : format + " archive") + " needs its companion file " +
                   games + why;
        case kWrongContent:
            return "not a valid " + (format.empty() ? std::string("archive") : format + " archive") +
                   (games.empty() ? "" : " (" + games + ")") + why;
        case kCannotOpen: return "cannot open the file";
        default: return "no driver recognises this file";
    }
}

// A driver the user named that does not take the file at all (-1) leaves no
// ErrorInfo: its refusal is its name and what it reads.
std::string NotReadBy(const LoadedDriver& driver) {
    std::string patterns;
    for (const FormatSlotInfo& slot : driver.formats()) {
        if (slot.extensions.empty()) continue;
        patterns += (patterns.empty() ? "" : ";") + slot.extensions;
    }
    return "driver " + driver.stem() + " (" + driver.name() + ") does not read this file" +
           (patterns.empty() ? "" : "; it reads " + patterns);
}

// Drivers that re-open the archive by name must find it whatever folder the
// host works in, so they get an absolute path, links resolved, when it fits a
// counted string. From one descriptor where the system names it: realpath
// reads a link per component and a stat after it looks the name up again.
// False, with errno, when there is no such file.
bool ResolveFile(const std::string& file, std::string& path, struct stat& st) {
#ifdef O_PATH
    const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    const bool known = ::fstat(fd, &st) == 0;
    char link[sizeof "/proc/self/fd/" + 3 * sizeof(int)];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char resolved[PATH_MAX];
    const ssize_t n = known ? ::readlink(link, resolved, sizeof resolved) : -1;
    const int error = errno;
    ::close(fd);
    if (!known) {
        errno = error;
        return false;
    }
    if (n > 0 && n < static_cast<ssize_t>(sizeof resolved) && resolved[0] == '/') {
        path.assign(resolved, static_cast<std::size_t>(n));
        if (path.size() > 255) path = file;
        return true;
    }
#endif
    char full[PATH_MAX];
    path = ::realpath(file.c_str(), full) && std::strlen(full) <= 255 ? std::string(full) : file;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int RefusalRank(int32_t code) {
    switch (code) {
        case kCompanionMissing: return 4;
        case kWrongContent: return 3;
        case kCannotOpen: return 2;
        default: return 1;
    }
}

OpenResult Open(const std::vector<std::unique_ptr<LoadedDriver>>& drivers, const std::string& file,
                const ChooseOptions& options) {
    OpenResult result;
    std::string path;
    struct stat st;
    const bool found = ResolveFile(file, path, st);
    const int error = errno;
    if (!found) path = file;
    if (path.size() > 255) {
        result.code = kCannotOpen;
        result.message = file + ": path longer than the 255 bytes a driver accepts";
        return result;
    }
    // Drivers open files by name: a pipe would block them, a folder or a
    // device is no archive. Only regular files (or links to them) go on.
    if (!found) {
        errno = error;
        result.code = kCannotOpen;
        result.message = file + ": " + RefusalText(kCannotOpen, {}) + " (" + std::strerror(errno) + ")";
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.code = kCannotOpen;
        result.message = file + (S_ISDIR(st.st_mode) ? ": is a folder, not an archive" : ": not a regular file");
        return result;
    }
    std::vector<const LoadedDriver*> candidates;
    if (!options.driverName.empty()) {
        const LoadedDriver* d = FindDriver(drivers, options.driverName);
        if (!d) {
            result.message = "no driver named " + options.driverName;
            return result;
        }
        // A driver the user named is asked even if its IsFormat would not
        // claim the file; ReadFormat with Deep set may still take it by content.
        candidates.push_back(d);
    } else {
        for (const auto& d : drivers) {
            if (d->IsFormat(path, options.deep)) candidates.push_back(d.get());
        }
    }
    int best = 0;
    result.message = file + ": " + RefusalText(kNotThisDriver, {});
    Progress silent;
    std::optional<Progress::Listing> listing;
    if (!options.percent) listing.emplace(options.progress ? *options.progress : silent, "qrx: reading " + file);
    const PercentCallback percent = options.percent ? options.percent : &Progress::OnPercent;
    for (const LoadedDriver* d : candidates) {
        const int32_t count = d->ReadFormat(path, percent, options.deep);
        if (count >= 0) {
            if (options.counted) options.counted(count);
            Listing listing = d->TakeListing(count);
            result.archive = std::make_unique<OpenArchive>(d, path, d->GetCurrentDriverInfo(), d->GetFormatTitle(),
                                                           std::move(listing));
            result.code = count;
            result.message.clear();
            return result;
        }
        const ErrorInfo error = d->GetErrorInfo();
        const std::string reason = d->GetErrorDetail();
        d->CloseFormat();
        if (RefusalRank(count) > best) {
            best = RefusalRank(count);
            result.code = count;
            const bool named = !options.driverName.empty();
            result.message =
                file + ": " + (named && count == kNotThisDriver ? NotReadBy(*d) : RefusalText(count, error, reason));
        }
    }
    return result;
}

}  // namespace qrx::host
