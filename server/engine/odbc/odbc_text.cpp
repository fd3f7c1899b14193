// odbc_text.cpp: Latin-1 and UTF-8 at the data source boundary.
#include "server/engine/odbc/odbc_text.h"

#include <cstdint>

namespace qelhost {
namespace {

void AppendUtf8(std::string *out, uint32_t code)
{
    if (code < 0x80) {
        *out += char(code);
    } else if (code < 0x800) {
        *out += char(0xC0 | (code >> 6));
        *out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += char(0xE0 | (code >> 12));
        *out += char(0x80 | ((code >> 6) & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    } else {
        *out += char(0xF0 | (code >> 18));
        *out += char(0x80 | ((code >> 12) & 0x3F));
        *out += char(0x80 | ((code >> 6) & 0x3F));
        *out += char(0x80 | (code & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at text[at] and its code point; 0
// when the bytes there are no such sequence (overlong forms, surrogates and
// values past U+10FFFF included).
size_t DecodeUtf8(const std::string &text, size_t at, uint32_t *code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t value, minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return length;
}

// A reference "&#N;" or "&#xH;" at text[at]: its length and code point, 0
// when there is none there.
size_t ReadReference(const std::string &text, size_t at, uint32_t *code)
{
    if (text.compare(at, 2, "&#") != 0)
        return 0;
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex)
        ++i;
    uint32_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && digits <= 8; ++i, ++digits) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * (hex ? 16 : 10) + uint32_t(digit);
    }
    if (digits == 0 || digits > 8 || i >= text.size() || text[i] != ';')
        return 0;
    *code = value;
    return i + 1 - at;
}

} // namespace

std::string Utf8ToLatin1(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        uint32_t code = 0;
        size_t length = c < 0x80 ? 0 : DecodeUtf8(text, at, &code);
        if (length == 0) {
            out += char(c);
            ++at;
            continue;
        }
        if (code <= 0xFF)
            out += char(code);
        else
            out += "&#" + std::to_string(code) + ";";
        at += length;
    }
    return out;
}

std::string Latin1ToUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        uint32_t code = 0;
        size_t length = c == '&' ? ReadReference(text, at, &code) : 0;
        if (length != 0 && code > 0xFF && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            AppendUtf8(&out, code);
            at += length;
            continue;
        }
        AppendUtf8(&out, c);
        ++at;
    }
    return out;
}

} // namespace qelhost
