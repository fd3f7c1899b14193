// error_report.cpp: how the host shows a tag's error report and its own notices.
#include "server/pages/error_report.h"

#include <vector>

#include "server/common/html_entities.h"
#include "server/common/text_utilities.h"

namespace qelhost {
namespace {

// Builds the HTML blocks for error reports and notices. A report's message and hint pass through
// SanitizeFragment, which walks the text once from left to right and asks MatchAllowedTag at each
// "<" whether an allowed element stands there. Allowed tags are written anew from this list, not
// copied from the input, and a stack of open elements keeps the output balanced. A notice takes
// the other path: its text is encoded whole, so a tag in it shows as text.
const char *const kAllowedElements[] = {"p", "br", "strong", "em", "b", "i"};

// Gives the list's own pointer, not the caller's text, so the lower-case spelling is what gets
// written and equal elements can be compared by pointer.
const char *AllowedElement(std::string_view name)
{
    for (const char *allowed : kAllowedElements)
        if (EqualsIgnoreCase(name, allowed))
            return allowed;
    return nullptr;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Recognises an allowed tag at text[0] == '<': "<b>", "</b>", "<br/>", "<p
// class=x>" (attributes are dropped, so their content never counts). An
// attribute value holding ">" inside quotes is skipped correctly.
bool MatchAllowedTag(std::string_view text, const char **element, bool *closing, size_t *length)
{
    size_t i = 1;
    *closing = i < text.size() && text[i] == '/';
    if (*closing)
        ++i;
    size_t nameStart = i;
    while (i < text.size() && IsLetter(text[i]))
        ++i;
    *element = AllowedElement(text.substr(nameStart, i - nameStart));
    if (!*element)
        return false;
    // The name must end here: "<b1>" yields the letters "b", but the "1" after them rejects the
    // tag.
    if (i < text.size() && text[i] != '>' && text[i] != '/' && text[i] != ' ' && text[i] != '\t' &&
        text[i] != '\r' && text[i] != '\n')
        return false;
    char quote = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            if (*closing)
                return false;
            quote = c;
        } else if (c == '<') {
            return false;
        } else if (c == '>') {
            *length = i + 1;
            return true;
        }
    }
    return false; // never closed: broken markup, shown as text
}

} // namespace

std::string SanitizeFragment(std::string_view fragment)
{
    std::string out;
    out.reserve(fragment.size() + 16);
    // Elements written but not yet closed, outermost first. The pointers come from
    // kAllowedElements, so they stay valid.
    std::vector<const char *> open;
    size_t i = 0;
    while (i < fragment.size()) {
        char c = fragment[i];
        if (c == '<') {
            const char *element = nullptr;
            bool closing = false;
            size_t length = 0;
            if (MatchAllowedTag(fragment.substr(i), &element, &closing, &length)) {
                std::string_view name = element;
                // br has no content, so it never goes on the stack; a "</br>" is consumed without
                // output.
                if (name == "br") {
                    if (!closing)
                        out += "<br>";
                } else if (!closing) {
                    out += '<';
                    out += name;
                    out += '>';
                    open.push_back(element);
                } else {
                    // Close up to the matching element; a stray closing tag is dropped.
                    size_t k = open.size();
                    // Ends with k as the one-based place of the innermost match, or 0 when that
                    // element is not open.
                    while (k > 0 && open[k - 1] != element)
                        --k;
                    if (k > 0) {
                        // Inner elements close first: with p, b and i open, "</b>" finds k = 2 and
                        // writes "</i></b>", which leaves p open.
                        while (open.size() >= k) {
                            out += "</";
                            out += open.back();
                            out += '>';
                            open.pop_back();
                        }
                    }
                }
                i += length;
                continue;
            }
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            // A reference already in the text is copied whole; escaping its "&" would show its
            // source instead of its character.
            size_t length = CharacterReferenceLength(fragment.substr(i));
            if (length > 0) {
                out.append(fragment.substr(i, length));
                i += length;
                continue;
            }
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
        ++i;
    }
    // An element left open here would otherwise run on into the markup that follows the fragment.
    while (!open.empty()) {
        out += "</";
        out += open.back();
        out += '>';
        open.pop_back();
    }
    return out;
}

std::string RenderErrorReport(std::string_view message, std::string_view hint)
{
    std::string out = "<div class=\"qel-error\" role=\"alert\">";
    out += "<div class=\"qel-error-message\">" + SanitizeFragment(message) + "</div>";
    if (!hint.empty())
        out += "<div class=\"qel-error-hint\">" + SanitizeFragment(hint) + "</div>";
    out += "</div>";
    return out;
}

std::string RenderHostNotice(std::string_view text)
{
    return "<div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">" +
           HtmlEncode(text) + "</div></div>";
}

} // namespace qelhost
