// What the Build-engine files share: the 12 bytes that open every group (GRP)
// file, which the signature step and the GRP reader both test, and the games
// their refusals name.
#pragma once

#include <string_view>

namespace qrx::multiformat {

inline constexpr std::string_view kBuildGroupSignature = "KenSilverman";
static_assert(kBuildGroupSignature.size() == 12);

inline constexpr std::string_view kBuildGames = "Duke Nukem 3D & Shadow Warrior";

}  // namespace qrx::multiformat
