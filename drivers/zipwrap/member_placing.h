// Placing an extracted member onto the host's output file: the system side
// of ExtractMember (one source per system), and the calls into the library
// it shares with zip_calls.cpp.
#pragma once

#include <string>
#include <string_view>

namespace qrx::zip {

// Has the library write the member named entryName of the listed archive
// onto outFile (folderName + name); base is the member name's last part, the
// name the library writes under; listed tells that the listing gave the
// member that very name. False, with the failure reason, when it could not.
bool PlaceMember(const std::string& outFile, const std::string& folderName, const std::string& name,
                 const std::string& base, const std::string& entryName, bool listed);

// One member into folder ("" for the current folder, else ending with a
// separator); the library's result code.
int RunExtraction(std::string folder, const std::string& entryName);
// True for the library's success codes; else the code in words as the reason.
bool Succeeded(int result);
bool Fail(std::string reason);
// The reason with the system's own for the call that just failed.
bool FailWithSystem(std::string_view what);

}  // namespace qrx::zip
