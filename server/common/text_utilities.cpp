// text_utilities.cpp: small text helpers shared by the host's parts.
#include "server/common/text_utilities.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace qelhost {

// Trims, encodes and masks byte strings for pages and logs, keeping no state between calls. Where
// a helper has an Append twin, the twin does the work on the caller's string and the returning
// form wraps it. HtmlEncodeStoredText lets through the references that StoredReferenceLength
// accepts and gives other bytes to HtmlEncode, while the query redaction asks IsSecretName about
// each argument's name.
std::string HostNameOf(std::string_view host)
{
    // An IPv6 address has colons of its own, so the cut comes after the bracket. Without a "]",
    // npos + 1 wraps to 0 and the result is empty.
    if (!host.empty() && host[0] == '[')
        return std::string(host.substr(0, host.find(']') + 1));
    return std::string(host.substr(0, host.find(':')));
}

// The result is a view into the caller's bytes and must not outlive them; text that is all blanks
// gives an empty view.
std::string_view Trim(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

namespace {

// The length of a stored character reference "&#N;" (N from 256 to 1114111
// in canonical decimal, not a surrogate) at the start of text, or 0.
size_t StoredReferenceLength(std::string_view text)
{
    // A first digit from 1 to 9 rules out leading zeros, so each character has one accepted
    // spelling.
    if (text.size() < 4 || text[0] != '&' || text[1] != '#' || text[2] < '1' || text[2] > '9')
        return 0;
    uint32_t value = 0;
    size_t i = 2;
    // Stops after seven digits, enough for 1114111 and too few to overflow value; an eighth digit
    // then fails the test for ";".
    for (; i < text.size() && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    // "&#8364;" passes with i at 6 and returns 7. "&#233;" is refused because Latin-1 characters
    // are stored as plain bytes.
    if (i >= text.size() || text[i] != ';' || value <= 0xFF || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return i + 1;
}

} // namespace

std::string HtmlEncodeStoredText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t kept = text[i] == '&' ? StoredReferenceLength(text.substr(i)) : 0;
        if (kept > 0) {
            out.append(text.substr(i, kept));
            i += kept;
        } else {
            // A refused reference loses only its "&" to encoding and the scan resumes at the next
            // byte, so "&#233;" comes out as "&amp;#233;".
            out += HtmlEncode(text.substr(i, 1));
            ++i;
        }
    }
    return out;
}

// Picks the shortest form that holds c, the first byte carrying the high bits: 0x20AC gives E2 82
// AC. The range is not checked, so the caller must pass a valid scalar value.
void AppendUtf8(uint32_t c, std::string *out)
{
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

// Goes over the input once, so the "&" of a reference it writes is not encoded again. Encoding a
// text twice does change it: "&lt;" becomes "&amp;lt;".
std::string HtmlEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string FourCcText(uint32_t code)
{
    char letters[4];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        // Takes the highest byte first, so 0x4D4E7446 reads 'MNtF'.
        letters[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
        // 0x7E).
        if (letters[i] < 0x20 || letters[i] > 0x7E)
            printable = false;
    }
    if (printable)
        return "'" + std::string(letters, 4) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    return hex;
}

std::string IsoTimeNow()
{
    std::string text;
    AppendIsoTimeNow(&text);
    return text;
}

void AppendIsoTimeNow(std::string *out)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    // Taken from the same reading as seconds, so the two parts cannot straddle a change of second.
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    // Fills a struct of this call, where gmtime would share one between threads.
    gmtime_r(&seconds, &parts);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                               parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                               parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    // A negative length means snprintf failed; nothing is appended then.
    out->append(text, static_cast<size_t>(std::max(0, length)));
}

std::string OneLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendOneLine(&out, text);
    return out;
}

void AppendOneLine(std::string *out, std::string_view text)
{
    // Unsigned, so that Latin-1 bytes from 0x80 up do not compare as below 0x20 and pass
    // unchanged. A backslash is doubled to keep a literal "\n" in the text distinct from an
    // escaped line feed.
    for (unsigned char c : text) {
        if (c == '\n')
            *out += "\\n";
        else if (c == '\r')
            *out += "\\r";
        else if (c == '\t')
            *out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            *out += hex;
        } else if (c == '\\')
            *out += "\\\\";
        else
            *out += static_cast<char>(c);
    }
}

// Matches anywhere in the name, so "OldPwdHint" counts as secret too.
bool IsSecretName(std::string_view name)
{
    std::string lower = ToLowerAscii(name);
    return lower.find("password") != std::string::npos ||
           lower.find("passwd") != std::string::npos || lower.find("pwd") != std::string::npos;
}

void RedactSecret(std::string *text, std::string_view secret)
{
    // An empty secret would match at every position and the loop would never end; one or two bytes
    // would blank out unrelated text.
    if (secret.size() < 3)
        return;
    size_t pos = 0;
    while ((pos = text->find(secret, pos)) != std::string::npos) {
        text->replace(pos, secret.size(), "********");
        // Steps over the eight asterisks just written, so a secret made of asterisks is not found
        // in its own mask.
        pos += 8;
    }
}

std::string RedactQuery(std::string_view query)
{
    std::string out;
    AppendRedactedQuery(&out, query);
    return out;
}

void AppendRedactedQuery(std::string *out, std::string_view query)
{
    size_t start = 0;
    // The "<=" admits one last empty segment after a trailing "&", which adds nothing and ends the
    // loop.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view segment = query.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        size_t eq = segment.find('=');
        // Only the value is masked: "user=ann&pwd=x1" becomes "user=ann&pwd=********". The mask
        // has a fixed width, so it does not show the value's length.
        if (eq != std::string_view::npos && IsSecretName(segment.substr(0, eq))) {
            out->append(segment.substr(0, eq + 1));
            out->append("********");
        } else {
            out->append(segment);
        }
        if (amp == std::string_view::npos)
            break;
        *out += '&';
        start = amp + 1;
    }
}

} // namespace qelhost
