// Fuzzes query-string and form decoding: any input decodes or is refused
// without a crash; what decodes survives a round trip through encoding, and
// multipart values are pieces of the body.
//
// Input: byte 0 = mode (0: url-encoded, 1: multipart with the boundary on
// the first line, 2: by a content type on the first line); then the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "server/common/form_decoding.h"

namespace {

std::string Encode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string head;
    if (mode != 0) {
        size_t newline = text.find('\n');
        head = text.substr(0, newline);
        text = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    }
    qelhost::ArgumentList arguments;
    std::string error;
    if (mode == 0) {
        if (!qelhost::DecodeUrlEncoded(text, &arguments, &error)) {
            if (error.empty())
                abort();
            return 0;
        }
        // Encoding what was decoded and decoding it again gives the same list.
        std::string encoded;
        for (const qelhost::NameValue &a : arguments)
            encoded += (encoded.empty() ? "" : "&") + Encode(a.name) + "=" + Encode(a.value);
        qelhost::ArgumentList again;
        if (!qelhost::DecodeUrlEncoded(encoded, &again, &error))
            abort();
        // Segments that were empty names without "=" come back with "=" but
        // the same name and value; a segment "=" alone decodes to an empty name.
        if (again.size() != arguments.size())
            abort();
        for (size_t i = 0; i < again.size(); ++i)
            if (again[i].name != arguments[i].name || again[i].value != arguments[i].value)
                abort();
    } else if (mode == 1) {
        if (qelhost::DecodeMultipart(text, head, &arguments, &error)) {
            for (const qelhost::NameValue &a : arguments)
                if (text.find(a.value) == std::string::npos)
                    abort();
        } else if (error.empty()) {
            abort();
        }
    } else {
        if (!qelhost::DecodeFormBody(head, text, &arguments, &error) && error.empty())
            abort();
        qelhost::MultipartBoundary(head);
    }
    return 0;
}
