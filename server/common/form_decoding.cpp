// form_decoding.cpp: query strings and form bodies into ordered name/value lists.
#include "server/common/form_decoding.h"

#include "server/common/text_utilities.h"

namespace qelhost {
namespace {

// Turns the bytes of a query string or request body into name/value pairs. DecodeFormBody picks
// the decoder by content type: DecodeUrlEncoded splits at the separators and lets PercentDecode
// undo the escapes, while DecodeMultipart walks from delimiter to delimiter and reads the names
// through HeaderParameter. Pairs are appended to the caller's list, which is not cleared, so after
// a false return it may hold those decoded before the fault.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of a parameter of a header such as
// 'form-data; name="field"; filename="a.txt"', or nothing. A quoted value is
// taken as browsers write it: they send "\" as it is (a Windows path keeps
// its separators) and a quote or line break percent-encoded, so nothing in
// it is an escape.
bool HeaderParameter(std::string_view header, std::string_view wanted, std::string *value)
{
    // At the top of each round i stands on the ";" before the next parameter, or is npos when none
    // is left. The text before the first ";" is the header's main value and is passed over.
    size_t i = header.find(';');
    while (i != std::string_view::npos && i < header.size()) {
        ++i;
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t'))
            ++i;
        size_t eq = header.find('=', i);
        if (eq == std::string_view::npos)
            return false;
        std::string_view name = Trim(header.substr(i, eq - i));
        size_t k = eq + 1;
        while (k < header.size() && (header[k] == ' ' || header[k] == '\t'))
            ++k;
        std::string text;
        if (k < header.size() && header[k] == '"') {
            ++k;
            while (k < header.size() && header[k] != '"')
                text += header[k++];
            if (k >= header.size())
                return false; // unclosed quote
            ++k;
            // The search resumes after the closing quote, so a ";" inside the quotes does not
            // split: name="a;b" gives a;b.
            i = header.find(';', k);
        } else {
            size_t semicolon = header.find(';', k);
            text = std::string(Trim(header.substr(
                k, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - k)));
            i = semicolon;
        }
        // The first match wins, and *value is left untouched when nothing matches.
        if (EqualsIgnoreCase(name, wanted)) {
            *value = std::move(text);
            return true;
        }
    }
    return false;
}

} // namespace

bool PercentDecode(std::string_view text, bool plusIsSpace, std::string *out, std::string *error)
{
    out->clear();
    out->reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A digit past the end counts as -1, like a character that is no hex digit, so "%4" at
            // the end of the text is refused. "%E9" gives 14 * 16 + 9 = 233, one byte.
            int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                if (error)
                    *error = "malformed percent-encoding at byte " + std::to_string(i);
                return false;
            }
            *out += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            *out += ' ';
        } else {
            *out += c;
        }
    }
    return true;
}

bool DecodeUrlEncoded(std::string_view text, ArgumentList *out, std::string *error)
{
    size_t start = 0;
    // With "<=" a text that ends in "&" gets one last round on an empty segment, which is skipped,
    // and an empty text succeeds with no pairs.
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        std::string_view segment = text.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!segment.empty()) {
            // Splitting comes before decoding, so an encoded "%26" or "%3D" stays data. Only the
            // first "=" divides: "a=b=c" is the name a with the value "b=c".
            size_t eq = segment.find('=');
            NameValue argument;
            if (!PercentDecode(segment.substr(0, eq), true, &argument.name, error))
                return false;
            if (eq != std::string_view::npos &&
                !PercentDecode(segment.substr(eq + 1), true, &argument.value, error))
                return false;
            out->push_back(std::move(argument));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return true;
}

std::string MultipartBoundary(std::string_view contentType)
{
    std::string boundary;
    if (!HeaderParameter(contentType, "boundary", &boundary))
        return {};
    return boundary;
}

bool DecodeMultipart(std::string_view body, std::string_view boundary, ArgumentList *out,
                     std::string *error, std::vector<std::string> *fileNames)
{
    auto fail = [error](const char *message) {
        if (error)
            *error = message;
        return false;
    };
    // An empty boundary would make a bare "--" the delimiter, which ordinary content can contain.
    if (boundary.empty() || boundary.size() > 200)
        return fail("multipart body without a usable boundary");
    const std::string delimiter = "--" + std::string(boundary);
    // The line break before a delimiter belongs to the delimiter, so a value does not end in a
    // stray CRLF, while line breaks of its own are kept.
    const std::string innerDelimiter = "\r\n" + delimiter;

    // The first delimiter may be preceded by a preamble, which is ignored.
    size_t pos;
    // A delimiter at the very start of the body has no line break before it and needs this
    // separate test.
    if (body.compare(0, delimiter.size(), delimiter) == 0) {
        pos = delimiter.size();
    } else {
        size_t first = body.find(innerDelimiter);
        if (first == std::string_view::npos)
            return fail("multipart body without its boundary");
        pos = first + innerDelimiter.size();
    }
    // Each round starts with pos just past a delimiter and at most body.size(), which keeps the
    // compare calls below in range. At the very end they find no match, and the body is refused as
    // cut short.
    while (true) {
        // After a delimiter: "--" ends the body, CRLF starts a part.
        if (body.compare(pos, 2, "--") == 0)
            return true;
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.compare(pos, 2, "\r\n") != 0)
            return fail("multipart body cut short or malformed");
        pos += 2;
        size_t headersEnd = body.find("\r\n\r\n", pos);
        size_t contentStart;
        std::string_view headers;
        // Tested before headersEnd is used: that search could otherwise hit a blank line inside
        // the content and take data for headers. Such a part is still refused further down, as it
        // has no name.
        if (body.compare(pos, 2, "\r\n") == 0) { // a part without headers
            headers = {};
            contentStart = pos + 2;
        } else {
            if (headersEnd == std::string_view::npos)
                return fail("multipart part headers cut short");
            headers = body.substr(pos, headersEnd - pos);
            contentStart = headersEnd + 4;
        }
        // The closing delimiter is required, so a truncated upload is not passed on as a shorter
        // value. An empty value gives contentEnd equal to contentStart.
        size_t contentEnd = body.find(innerDelimiter, contentStart);
        if (contentEnd == std::string_view::npos)
            return fail("multipart body cut short");

        std::string name, fileName;
        bool named = false;
        size_t lineStart = 0;
        while (lineStart <= headers.size()) {
            size_t lineEnd = headers.find("\r\n", lineStart);
            std::string_view line =
                headers.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                            : lineEnd - lineStart);
            size_t colon = line.find(':');
            if (colon != std::string_view::npos &&
                EqualsIgnoreCase(Trim(line.substr(0, colon)), "Content-Disposition")) {
                std::string_view disposition = Trim(line.substr(colon + 1));
                if (!StartsWithIgnoreCase(disposition, "form-data"))
                    return fail("multipart part that is not form-data");
                // The flag, not the text, tells whether a name was sent: name="" is accepted, a
                // missing name is not.
                named = HeaderParameter(disposition, "name", &name);
                // The result is ignored because a part without a filename is an ordinary field;
                // fileName then stays empty.
                if (fileNames)
                    HeaderParameter(disposition, "filename", &fileName);
            }
            if (lineEnd == std::string_view::npos)
                break;
            lineStart = lineEnd + 2;
        }
        if (!named)
            return fail("multipart part without a name");
        // Each accepted part adds one entry here and one to out, so the two lists match by index
        // if both started empty.
        if (fileNames) {
            // Some browsers send the file's whole path: its last component
            // is the file's name.
            size_t slash = fileName.find_last_of("/\\");
            // For "dir/b.txt" the slash is at 3 and substr(4) gives "b.txt".
            fileNames->push_back(slash == std::string::npos ? std::move(fileName)
                                                            : fileName.substr(slash + 1));
        }
        out->push_back(
            {std::move(name), std::string(body.substr(contentStart, contentEnd - contentStart))});
        // With the boundary "B" the delimiter is 5 bytes long, so content ending at 40 continues
        // at 45, where "--" or a CRLF is expected.
        pos = contentEnd + innerDelimiter.size();
    }
}

bool DecodeFormBody(std::string_view contentType, std::string_view body, ArgumentList *out,
                    std::string *error, std::vector<std::string> *fileNames)
{
    // Comes before the type is looked at, since DecodeMultipart would refuse an empty body for
    // lack of its boundary.
    if (body.empty())
        return true;
    std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    if (EqualsIgnoreCase(type, "application/x-www-form-urlencoded"))
        return DecodeUrlEncoded(body, out, error);
    // The whole content type goes to MultipartBoundary, because the boundary stands in the
    // parameters that were cut from type.
    if (EqualsIgnoreCase(type, "multipart/form-data"))
        return DecodeMultipart(body, MultipartBoundary(contentType), out, error, fileNames);
    return true;
}

} // namespace qelhost
