// What HTTP headers say about an entry: its type and the name it is saved under.
#pragma once

#include <string>
#include <string_view>

namespace qrx::host::serve {

// From the name's extension, case-insensitively; application/octet-stream
// for anything the browser would not show or play.
std::string_view ContentTypeFor(std::string_view name);

// `attachment; filename="..."; filename*=UTF-8''...` (or inline): a plain
// ASCII name for old clients, the UTF-8 name percent-encoded for the rest.
std::string ContentDisposition(bool inlineShown, std::string_view utf8Name);

// The last component of a name with "/" or "\" folders.
std::string_view BaseName(std::string_view name);

}  // namespace qrx::host::serve
