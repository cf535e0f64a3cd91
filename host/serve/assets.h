// The page's files, built into the program from web/ (see embed_assets.cmake).
#pragma once

#include <string_view>

namespace qrx::host::serve {

struct Asset {
    std::string_view bytes;
    std::string_view contentType;
};

// "/" is index.html; the other files are "/assets/<file>". Null when none.
const Asset* FindAsset(std::string_view path);

}  // namespace qrx::host::serve
