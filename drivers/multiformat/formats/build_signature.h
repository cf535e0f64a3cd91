// The 12 bytes that open every Build-engine group (GRP) file. The signature
// test and the GRP reader share this one constant.
#pragma once

#include <string_view>

namespace mf {

inline constexpr std::string_view kBuildGroupSignature = "KenSilverman";
static_assert(kBuildGroupSignature.size() == 12);

}  // namespace mf
