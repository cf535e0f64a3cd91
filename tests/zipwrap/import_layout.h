// Where the driver's import layer puts each field of the library's records.
// Kept in a file of its own: the import layer and the library's header both
// declare the records at global scope, under the same names, so no single
// source file can include the two.
#pragma once

#include <cstddef>
#include <vector>

namespace qrx::test {

// Offsets of DCL's ExtractOnlyNewer, fQuiet, nvflag, noflag, C_flag,
// fPrivilege, lpszZipFN, lpszExtractDir; USERFUNCTIONS' print, password,
// SendApplicationMessage, ServCallBk, TotalSizeComp, NumMembers, cchComment;
// then sizeof DCL, sizeof USERFUNCTIONS, and the version's place in UzpVer.
std::vector<std::size_t> ImportLayout();

}  // namespace qrx::test
