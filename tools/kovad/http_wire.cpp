/*
 * Sizes the answer in one pass over the fields, then appends its parts in wire order.
 */
#include "http_wire.h"

#include <charconv>

namespace kova::kovad {

void WireText(const boost::beast::http::response<boost::beast::http::string_body>& response,
              std::string& out) {
  out.clear();
  // 17 bytes of the 32 go on the fixed parts with a three-digit code; a reason over 15 only makes
  // the string grow.
  std::size_t size = 32 + response.body().size();
  for (const auto& field : response) size += field.name_string().size() + field.value().size() + 4;
  out.reserve(size);
  const unsigned version = response.version();
  out.append("HTTP/");
  // Version 11 gives '1' and '1', so HTTP/1.1.
  out += static_cast<char>('0' + version / 10 % 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  char code[8];
  const auto [end, fault] = std::to_chars(code, code + sizeof code, response.result_int());
  // A code too long for the buffer adds nothing.
  out.append(code, fault == std::errc() ? end : code);
  out += ' ';
  out.append(response.reason());
  out.append("\r\n");
  for (const auto& field : response) {
    out.append(field.name_string()).append(": ").append(field.value()).append("\r\n");
  }
  out.append("\r\n");
  out.append(response.body());
}

}  // namespace kova::kovad
