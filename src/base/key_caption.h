// A key's caption for a shell or a log: the code page 437 arrows as UTF-8,
// the blanks around it dropped, anything else unprintable as "?".
#pragma once

#include <string>
#include <string_view>

namespace kova {

std::string PrintableCaption(std::string_view caption);

}  // namespace kova
