// The version of KOVA and of the programs shipped with it.
#pragma once

namespace kova {

inline constexpr const char* kVersionNumber = "1.00";

}  // namespace kova
