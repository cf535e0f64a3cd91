// The document `qrx list --json` prints, as a string the server sends.
#pragma once

#include <string>
#include <vector>

#include "archive.h"
#include "names.h"
#include "rows.h"

namespace qrx::host::serve {

// Every row, in the order given; file is the name the document gives the archive.
std::string ListingDocument(const OpenArchive& archive, const NameDecoder& decoder, const std::string& file,
                            const std::vector<Row>& rows);

}  // namespace qrx::host::serve
