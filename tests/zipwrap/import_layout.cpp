/*
 * Measures the import layer's records with offsetof and sizeof and returns plain numbers, so a
 * caller can compare layouts without seeing either record type. Position in the vector is the only
 * label a value has, so the order must stay fixed.
 */
#include "import_layout.h"

#include "unzip32_import.h"

namespace qrx::test {

std::vector<std::size_t> ImportLayout() {
    return {offsetof(DCL, ExtractOnlyNewer), offsetof(DCL, fQuiet), offsetof(DCL, nvflag), offsetof(DCL, noflag),
            offsetof(DCL, C_flag), offsetof(DCL, fPrivilege), offsetof(DCL, lpszZipFN), offsetof(DCL, lpszExtractDir),
            offsetof(USERFUNCTIONS, print), offsetof(USERFUNCTIONS, password),
            offsetof(USERFUNCTIONS, SendApplicationMessage), offsetof(USERFUNCTIONS, ServCallBk),
            offsetof(USERFUNCTIONS, TotalSizeComp), offsetof(USERFUNCTIONS, NumMembers),
            offsetof(USERFUNCTIONS, cchComment), sizeof(DCL), sizeof(USERFUNCTIONS), UnZip32::kVersionMajorAt};
}

}  // namespace qrx::test
