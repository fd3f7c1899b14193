// http_framing.h: strict checks of a request head as it came off the wire.
//
// A request whose length can be read in two ways is how requests are
// smuggled past a proxy, so such a head is refused (400, and the connection
// closed) before any parser sees it: Content-Length together with
// Transfer-Encoding, a repeated or list-valued Content-Length, one with a
// sign, spaces or anything but digits, a transfer coding other than a lone
// final "chunked", obsolete line folding, a space before a header's colon,
// line ends other than CRLF, NUL bytes, and a repeated Host.
#ifndef QELHOST_HTTP_HTTP_FRAMING_H
#define QELHOST_HTTP_HTTP_FRAMING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qelhost {

struct FramingVerdict {
    int status = 0;     // 0: acceptable; otherwise 400 or 431
    std::string reason; // for the error page
};

// head: the request line and header lines up to and including the empty line.
FramingVerdict CheckRequestFraming(std::string_view head, size_t maxHeaderFields);

} // namespace qelhost

#endif
