// CRC-32 (the ZIP and zlib polynomial) by carry-less multiplication, folding
// 64 bytes per step, on x86-64 processors that multiply that way. Elsewhere
// there is none, and callers use zlib's crc32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace unzip32 {

// crc is a CRC as zlib's crc32 takes and returns it (0 to start), so calls
// chain over consecutive pieces.
using Crc32Function = uint32_t (*)(uint32_t crc, const uint8_t* data, std::size_t size);

// The folding CRC when this processor offers it, else null.
Crc32Function FoldingCrc32();

}  // namespace unzip32
