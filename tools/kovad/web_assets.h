// The keypad page's files (web/), built into kovad at compile time.
#pragma once

#include <span>
#include <string_view>

namespace kova::kovad {

struct WebAsset {
  std::string_view path;         // "/index.html", "/app.js", ...
  std::string_view contentType;  // "text/html; charset=utf-8", ...
  std::string_view body;
};

// Every file of web/, sorted by path.
std::span<const WebAsset> WebAssets();

}  // namespace kova::kovad
