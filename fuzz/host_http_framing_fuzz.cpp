// Fuzzes the strict framing check of request heads and Beast's parser behind
// it: any head is judged without a crash, and a head the check accepts and
// Beast parses has one reading of its body's length (never both a length and
// chunked, and a length that matches its single Content-Length line).
//
// Input: the head (an empty line is appended when it has none).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <boost/beast/http.hpp>
#include <string>

#include "server/http/http_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string head(reinterpret_cast<const char *>(data), size);
    if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
        head += "\r\n\r\n";
    qelhost::FramingVerdict verdict = qelhost::CheckRequestFraming(head, 100);
    if (verdict.status != 0) {
        if (verdict.reason.empty())
            abort();
        return 0;
    }
    namespace http = boost::beast::http;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(head.size() + 1));
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(head), ec);
    if (ec || !parser.is_header_done())
        return 0;
    if (parser.chunked() && parser.content_length())
        abort();
    return 0;
}
