#include "serve/key_names.h"

#include <array>

#include "base/key_table.h"

namespace kova::serve {

namespace {

// The captions that are no good as names on a command line: arrows are not
// ASCII, and "VOL <arrow>" would be two words. Each gets the word it is known
// by on remotes and media players. Captions are compared whole, blanks
// included, as the key table holds them.
struct Alias {
  std::string_view caption;
  std::string_view name;
};

constexpr std::array<Alias, 11> kAliases = {{
    {"VOL \x1E ", "vol-up"},
    {"VOL \x1F ", "vol-down"},
    {"CH \x1E", "ch-up"},
    {"CH \x1F", "ch-down"},
    {"\x11\x11", "rew"},
    {"\x11 ", "reverse"},
    {"\x10\x10", "ff"},
    {"PLAY \x1E", "play"},
    {"STOP \x1F", "stop"},
    {"\x11 REW ", "rew"},
    {"FF \x10", "ff"},
}};

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string NameOf(std::string_view caption) {
  for (const Alias& alias : kAliases) {
    if (alias.caption == caption) return std::string(alias.name);
  }
  std::string name = Trimmed(caption);
  for (char& c : name) c = Lower(c);
  return name;
}

}  // namespace

std::vector<NamedKey> KeyNames(int model) {
  std::vector<NamedKey> keys;
  if (model != 6 && model != 12) return keys;
  for (const KeyDefinition& key : kKeyTable) {
    const KeyFace& face = model == 12 ? key.twelve : key.six;
    if (!face.shown || face.code < 0) continue;
    keys.push_back({NameOf(face.caption), std::string(face.caption), face.code, key.index});
  }
  return keys;
}

const NamedKey* FindKey(const std::vector<NamedKey>& keys, std::string_view name) {
  for (const NamedKey& key : keys) {
    if (key.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = key.name[i] == Lower(name[i]);
    if (same) return &key;
  }
  return nullptr;
}

}  // namespace kova::serve
