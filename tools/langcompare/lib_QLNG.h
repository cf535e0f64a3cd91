// Compiled language files (QLNG) of the Quarrox host, versions 3 and 1, read
// into an in-memory table with progress messages on the console.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace langcompare {

struct Internal_Tab {
    std::string ID;     // version 3: all six bytes; version 1: up to the first NUL
    std::string Value;
};

struct QLNG_ExtendedHeader {
    std::array<std::string, 4> Texts;
};

struct LngTab {
    uint8_t Loaded = 0;
    uint8_t LngVersion = 0;
    std::string ProgramID;
    uint8_t ProgramVersion = 0;
    uint16_t HeaderValue16 = 0;  // version 3 header offset 20, kept but unused
    uint32_t HeaderValue32 = 0;  // version 3 header offset 24, kept but unused
    QLNG_ExtendedHeader ExtHeader;
    uint8_t NoValues = 0;        // 1: a crypted version 1 file, values not read
    int32_t EntryCount = 0;
    std::vector<Internal_Tab> Entries;  // in file order
};

// Fills table from the file; the caller looks at table.Loaded.
void ReadLanguageFile(const std::string& fileName, LngTab& table, std::ostream& console);

}  // namespace langcompare
