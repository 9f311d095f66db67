// The names kova-send knows the keys by: the key's caption without its blanks
// for plain captions, an ASCII word for the captions with arrows and for
// those a shell would split. One table per remote, shown by --list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/key_caption.h"

namespace kova::serve {

struct NamedKey {
  std::string name;     // lower case, as --list prints it
  std::string caption;  // as the keypad shows it, code page 437
  int code = 0;         // the key code sent to the remote
  int index = 0;        // keypad key, 2 to 49
};

// The keys shown on the keypad of `model` (6 or 12), in keypad order.
std::vector<NamedKey> KeyNames(int model);

// The key of `model` named `name`, compared without regard to case; null
// when `model` has no such key.
const NamedKey* FindKey(const std::vector<NamedKey>& keys, std::string_view name);

// A caption for a UTF-8 terminal: the shared rule of base/key_caption.h.
using kova::PrintableCaption;

}  // namespace kova::serve
