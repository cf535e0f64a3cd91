// Names built from the path of a folder tree (REZ, DNI). GetEntry delivers at
// most kLongestName bytes of a name; longer paths are cut while they are
// built, so a deep tree cannot make names grow without bound.
#pragma once

#include <string>
#include <string_view>

#include "reader.h"

namespace qrx::multiformat {

inline void AppendCut(std::string& path, std::string_view part) {
    if (path.size() < kLongestName) path.append(part.substr(0, kLongestName - path.size()));
}

// A NUL-terminated name, read no further than what can be delivered.
inline std::string ReadShortNulText(qrx::FileReader& file) {
    std::string text;
    while (!file.AtEnd() && text.size() < kLongestName) {
        const char c = static_cast<char>(file.U8());
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

}  // namespace qrx::multiformat
