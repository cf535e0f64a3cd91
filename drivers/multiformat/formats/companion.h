// Finding the companion file of an archive whose directory and data are kept
// in two files beside each other (RFH/RFD, DTA/CNT).
#pragma once

#include <string>
#include <string_view>

#include "paths.h"

namespace qrx::multiformat {

// The name with its extension replaced (or added when it has none).
inline std::string WithExtension(const std::string& path, std::string_view extension) {
    const std::string base = qrx::BaseNameOf(path);
    const auto dot = base.rfind('.');
    const std::size_t cut = dot == std::string::npos ? path.size() : path.size() - base.size() + dot;
    return path.substr(0, cut) + std::string(extension);
}

// Finds a companion by its exact name, else by a case-insensitive match.
inline std::string FindCompanion(const std::string& path) {
    const std::string folder = qrx::FolderOf(path);
    return qrx::FindFileCaseInsensitive(folder, path.substr(folder.size()));
}

}  // namespace qrx::multiformat
