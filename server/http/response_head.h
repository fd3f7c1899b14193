// response_head.h: the head of a response as the connection layer sends it,
// written into a buffer the session keeps, so that the head and the body go
// out from their own buffers in one write.
//
// The head is, in this order: the status line with the status's standard
// reason phrase, Content-Type, X-Content-Type-Options: nosniff,
// Strict-Transport-Security over HTTPS, the reply's own headers (a header
// whose name came before, in any letter case, is placed after the last of
// that name, so that repeated headers stand together), Connection: close
// when the connection closes after the answer, and Content-Length. Values
// lose their leading and trailing spaces and tabs. The framing headers
// (Content-Length, Transfer-Encoding, Connection) are the layer's own: a
// reply's header of one of those names is left out.
#ifndef QELHOST_HTTP_RESPONSE_HEAD_H
#define QELHOST_HTTP_RESPONSE_HEAD_H

#include <cstdint>
#include <string>

#include "server/requests/request_pipeline.h"

namespace qelhost {

// Appends the head (ending in the empty line) to out.
void AppendResponseHead(std::string *out, const HttpReply &reply, bool secure, bool close,
                        uintmax_t contentLength);

} // namespace qelhost

#endif
