// An HTTP answer as it goes on the wire, in one buffer.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

namespace kova::kovad {

// Writes `response` into `out` (cleared first): the status line, the fields
// as they are set, the blank line, the body. The same bytes as Beast's
// serializer writes for an answer whose length is set, in one piece of
// contiguous memory: a polled answer then costs one copy and one system
// call buffer, not the serializer's walk over a view per field. kovad sets
// the length of every answer it writes this way (none is chunked).
void WireText(const boost::beast::http::response<boost::beast::http::string_body>& response,
              std::string& out);

}  // namespace kova::kovad
