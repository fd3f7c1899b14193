// html_entities.cpp: decoding of HTML character references in attribute values.
#include "server/common/html_entities.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "server/common/text_utilities.h"

namespace qelhost {
namespace {

// Names of the characters 160 to 255, in order.
const char *const kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// These characters lie below 160, outside the run that kLatin1Names covers by index, so each
// carries its own byte.
struct BasicEntity {
    const char *name;
    char byte;
};
const BasicEntity kBasicNames[] = {
    {"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};

// ASCII only and independent of the locale; Latin-1 letters above 127 end a name.
bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The byte a named reference stands for, or -1.
int NamedByte(std::string_view name)
{
    // Names are compared with case, as it tells characters apart: "Agrave" is at index 32 and
    // gives 192, "agrave" at 64 gives 224.
    for (const BasicEntity &e : kBasicNames)
        if (name == e.name)
            return static_cast<unsigned char>(e.byte);
    for (int i = 0; i < 96; ++i)
        if (name == kLatin1Names[i])
            return 160 + i;
    return -1;
}

} // namespace

// Checks the form only: "&foo;" has length 5 although no such name is known. Whether it stands for
// a character is for the callers to find out.
size_t CharacterReferenceLength(std::string_view text)
{
    // The shortest form, such as "&a;", has three characters; the test also makes text[1]
    // readable.
    if (text.size() < 3 || text[0] != '&')
        return 0;
    size_t i = 1;
    if (text[i] == '#') {
        ++i;
        bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex)
            ++i;
        size_t start = i;
        // Eight digits at most, so the value fits even a 32-bit unsigned long when it is converted
        // later. A ninth digit stands where the ";" is expected, and the reference is refused.
        while (i < text.size() && (hex ? IsHex(text[i]) : IsDigit(text[i])) && i - start < 8)
            ++i;
        if (i == start || i >= text.size() || text[i] != ';')
            return 0;
        // For "&#233;" i stops at the ";" at index 5, and the length is 6.
        return i + 1;
    }
    size_t start = i;
    while (i < text.size() && IsAlnum(text[i]) && i - start < 32)
        ++i;
    if (i == start || i >= text.size() || text[i] != ';')
        return 0;
    return i + 1;
}

namespace {

// The character a well-formed reference stands for, or 0 when it names none.
uint32_t ReferencedCharacter(std::string_view reference)
{
    // Relies on CharacterReferenceLength having accepted the reference: only then is there a body
    // between "&" and ";" whose first character can be read.
    std::string_view body = reference.substr(1, reference.size() - 2);
    // NamedByte's -1 becomes 0 here, which no named character uses.
    if (body[0] != '#')
        return static_cast<uint32_t>(std::max(NamedByte(body), 0));
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    // strtoul needs a terminated string, hence the copy. "#xE9" drops two characters and reads E9
    // as 233; "#233" drops one.
    unsigned long value =
        std::strtoul(std::string(body.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
    // Surrogates and values past the end of Unicode are no characters UTF-8 may encode. "&#0;"
    // yields 0 as well, so it too stays as written.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return static_cast<uint32_t>(value);
}

} // namespace

std::string StoredTextToPlainUtf8(std::string_view text)
{
    std::string out;
    // Room to grow, as each Latin-1 byte from 128 up takes two bytes in UTF-8.
    out.reserve(text.size() + text.size() / 8);
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = text[i] == '&' ? CharacterReferenceLength(text.substr(i)) : 0;
        const uint32_t c = length > 0 ? ReferencedCharacter(text.substr(i, length)) : 0;
        // Only one byte is copied, so an unknown "&foo;" comes out letter by letter in the next
        // rounds. The cast keeps bytes from 128 up from turning negative where char is signed.
        if (c == 0) {
            AppendUtf8(static_cast<unsigned char>(text[i++]), &out);
            continue;
        }
        AppendUtf8(c, &out);
        // Steps past the whole reference, and the output is not read again: "&amp;lt;" becomes
        // "&lt;", not "<".
        i += length;
    }
    return out;
}

std::string DecodeCharacterReferences(std::string_view text)
{
    std::string out;
    // Enough for any result, since a reference of three or more characters shrinks to one byte.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        size_t length = CharacterReferenceLength(text.substr(i));
        // Stays -1 unless the reference has a Latin-1 byte; the "&" is then copied as it is and
        // the rest follows as ordinary text.
        int byte = -1;
        if (length > 0) {
            std::string_view body = text.substr(i + 1, length - 2);
            if (body[0] == '#') {
                bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
                unsigned long value = std::strtoul(std::string(body.substr(hex ? 2 : 1)).c_str(),
                                                   nullptr, hex ? 16 : 10);
                // "&#8364;" is beyond one byte and stays as written, as does "&#0;", so no
                // reference puts a NUL into the result.
                if (value >= 1 && value <= 255)
                    byte = static_cast<int>(value);
            } else {
                byte = NamedByte(body);
            }
        }
        if (byte < 0) {
            out += text[i++];
            continue;
        }
        out += static_cast<char>(byte);
        i += length;
    }
    return out;
}

} // namespace qelhost
