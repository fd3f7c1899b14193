// HtmlEncode: named entities for the markup characters and for 0xA0-0xFF,
// three-digit numeric references (with no ';') for 0x80-0x9F; a stored
// reference to a character beyond Latin-1 is kept.
#include "foundation/html_encode.h"

#include <string.h>

namespace {

// The entities of the bytes 0xA0 to 0xFF, in byte order.
const char *const highEntities[96] = {
    "&nbsp;",   "&iexcl;",  "&cent;",   "&pound;",  "&curren;", "&yen;",    "&brvbar;", "&sect;",
    "&uml;",    "&copy;",   "&ordf;",   "&laquo;",  "&not;",    "&shy;",    "&reg;",    "&macr;",
    "&deg;",    "&plusmn;", "&sup2;",   "&sup3;",   "&acute;",  "&micro;",  "&para;",   "&middot;",
    "&cedil;",  "&sup1;",   "&ordm;",   "&raquo;",  "&frac14;", "&frac12;", "&frac34;", "&iquest;",
    "&Agrave;", "&Aacute;", "&Acirc;",  "&Atilde;", "&Auml;",   "&Aring;",  "&AElig;",  "&Ccedil;",
    "&Egrave;", "&Eacute;", "&Ecirc;",  "&Euml;",   "&Igrave;", "&Iacute;", "&Icirc;",  "&Iuml;",
    "&ETH;",    "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;",  "&Otilde;", "&Ouml;",   "&times;",
    "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;",  "&Uuml;",   "&Yacute;", "&THORN;",  "&szlig;",
    "&agrave;", "&aacute;", "&acirc;",  "&atilde;", "&auml;",   "&aring;",  "&aelig;",  "&ccedil;",
    "&egrave;", "&eacute;", "&ecirc;",  "&euml;",   "&igrave;", "&iacute;", "&icirc;",  "&iuml;",
    "&eth;",    "&ntilde;", "&ograve;", "&oacute;", "&ocirc;",  "&otilde;", "&ouml;",   "&divide;",
    "&oslash;", "&ugrave;", "&uacute;", "&ucirc;",  "&uuml;",   "&yacute;", "&thorn;",  "&yuml;",
};

// The entity of a markup character, or null.
const char *MarkupEntity(unsigned char b)
{
    switch (b) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}

// True when b[i] starts a reference "&#N;" to a character beyond Latin-1
// (N in canonical decimal, 256 to 1114111, not a surrogate): the form in
// which such a character is stored, so it is shown as that character.
bool IsStoredCharacterReference(const unsigned char *b, uint32_t length, uint32_t i)
{
    if (i + 3 >= length || b[i + 1] != '#' || b[i + 2] < '1' || b[i + 2] > '9')
        return false;
    uint32_t value = 0;
    uint32_t j = i + 2;
    for (; j < length && j - i - 2 < 7 && b[j] >= '0' && b[j] <= '9'; ++j)
        value = value * 10 + (b[j] - '0');
    return j < length && b[j] == ';' && value > 0xFF && value <= 0x10FFFF &&
           (value < 0xD800 || value > 0xDFFF);
}

// The length of the character reference that starts at b[i], or 0 when no
// reference starts there: "&" then a name of letters and digits closed by
// ";", or "&#" and digits ("&#x" and hex digits), with or without ";" (as
// browsers read them; HtmlEncode writes the bytes 0x80 to 0x9F without it).
uint32_t ReferenceLength(const unsigned char *b, uint32_t length, uint32_t i)
{
    const uint32_t kLongestReference = 32; // far beyond any name or number
    if (b[i] != '&')
        return 0;
    uint32_t j = i + 1;
    bool numeric = j < length && b[j] == '#';
    bool hex = false;
    if (numeric) {
        ++j;
        hex = j < length && (b[j] == 'x' || b[j] == 'X');
        if (hex)
            ++j;
    }
    const uint32_t first = j;
    for (; j < length && j - i < kLongestReference; ++j) {
        const unsigned char c = b[j];
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        const bool hexLetter = (c | 0x20) >= 'a' && (c | 0x20) <= 'f';
        if (!(digit || (!numeric && letter) || (hex && hexLetter)))
            break;
    }
    if (j == first)
        return 0;
    if (j < length && b[j] == ';')
        return j + 1 - i;
    return numeric ? j - i : 0;
}

} // namespace

QelString ShortenedText(const QelString &text, uint32_t longest, uint32_t kept)
{
    const uint32_t length = text.Length();
    if (length <= longest)
        return text;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(text.CString());
    uint32_t cut = 0; // the bytes kept: whole characters and references
    while (cut < length) {
        const uint32_t reference = ReferenceLength(b, length, cut);
        const uint32_t step = reference != 0 ? reference : 1;
        if (cut + step > kept)
            break;
        cut += step;
    }
    QelString shortened = text.Substring(0, cut);
    shortened.Append("...");
    return shortened;
}

QelString HtmlEncode(const QelString &text)
{
    QelString out;
    const uint32_t length = text.Length();
    out.Reserve(length);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(text.CString());
    uint32_t run = 0; // start of the bytes copied unchanged
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = b[i];
        const char *entity = nullptr;
        char reference[6];
        if (c >= 0xA0) {
            entity = highEntities[c - 0xA0];
        } else if (c >= 0x80) {
            reference[0] = '&';
            reference[1] = '#';
            reference[2] = static_cast<char>('0' + c / 100);
            reference[3] = static_cast<char>('0' + c / 10 % 10);
            reference[4] = static_cast<char>('0' + c % 10);
            reference[5] = 0;
            entity = reference;
        } else if (c == '&' && IsStoredCharacterReference(b, length, i)) {
            continue;
        } else {
            entity = MarkupEntity(c);
        }
        if (entity == nullptr)
            continue;
        out.Append(text.CString() + run, i - run);
        out.Append(entity, static_cast<uint32_t>(strlen(entity)));
        run = i + 1;
    }
    out.Append(text.CString() + run, length - run);
    return out;
}
