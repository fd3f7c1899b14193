// page_scanner.cpp: splits a page into text and the tags the host acts on.
#include "server/pages/page_scanner.h"

#include <array>
#include <cstdint>

#include "qel/qel.h"
#include "server/common/html_entities.h"
#include "server/common/text_utilities.h"

namespace qelhost {
namespace {

// Cuts a page into items in one pass from left to right. Scanner::Run jumps from one "<" or "&" to
// the next and hands each to AtTagStart or AtAmpersand, which either consume a construct or leave
// the character as text. Plain text gathers in one buffer that is flushed before any other item is
// added, so the items stay in document order. ParseTagAttributes is shared by the scanner, the
// search for closing tags and FindPageLanguage. The last functions work on finished output instead
// and take the do-not-process markers out of it.
constexpr std::string_view kDoNotProcess = "qelDoNotProcess";
constexpr std::string_view kSetVariable = "qelSetVar";
constexpr std::string_view kVariableReference = "&qelVar(";
constexpr size_t kMaxVariableNameLength = 256;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsNameChar(char c)
{
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

// The name of the tag whose "<" (or "</") ends just before start, when a name
// starting with a letter stands there and ends at a tag boundary.
std::string_view TagNameAt(std::string_view page, size_t start)
{
    // start may lie past the end, as when "<" is the page's last byte. An empty result means no
    // tag name stands here.
    if (start >= page.size() || !IsLetter(page[start]))
        return {};
    size_t end = start;
    while (end < page.size() && IsNameChar(page[end]))
        ++end;
    // The whole run of name characters must end at a boundary, so a longer name is never taken for
    // a shorter one that it begins with.
    if (end < page.size() && !IsBlank(page[end]) && page[end] != '>' && page[end] != '/')
        return {};
    return page.substr(start, end - start);
}

// A half-open range over the page: a body ends at begin, and scanning goes on at end.
struct ClosingTag {
    size_t begin; // position of "</"
    size_t end;   // just past ">"
};

// Finds the closing tag that matches an opening tag of the given name whose
// body starts at from, counting nested opening tags of the same name.
std::optional<ClosingTag> FindClosingTag(std::string_view page, size_t from, std::string_view name)
{
    // The opening tag itself counts as 1. For a body "a<x>b</x>c</x>" of a tag x, the depth goes
    // to 2, back to 1, and reaches 0 at the last "</x>", which is the match.
    int depth = 1;
    size_t pos = from;
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        if (pos + 1 < page.size() && page[pos + 1] == '/') {
            std::string_view closing = TagNameAt(page, pos + 2);
            if (EqualsIgnoreCase(closing, name)) {
                size_t k = pos + 2 + closing.size();
                while (k < page.size() && IsBlank(page[k]))
                    ++k;
                if (k < page.size() && page[k] == '>') {
                    if (--depth == 0)
                        return ClosingTag{pos, k + 1};
                    pos = k + 1;
                    continue;
                }
            }
        } else {
            std::string_view opening = TagNameAt(page, pos + 1);
            if (EqualsIgnoreCase(opening, name)) {
                std::vector<TagAttribute> ignored;
                size_t end = 0;
                bool selfClosing = false;
                // The attributes are parsed only to find the tag's real end, since a quoted value
                // may hold ">" or even text that looks like a closing tag.
                if (ParseTagAttributes(page, pos + 1 + opening.size(), &ignored, &end,
                                       &selfClosing)) {
                    // A self-closing tag has no closing tag of its own to wait for, so it must not
                    // raise the depth.
                    if (!selfClosing)
                        ++depth;
                    pos = end;
                    continue;
                }
            }
        }
        // Anything else at this "<" is skipped by one byte, so that a tag starting right after it
        // is still found.
        ++pos;
    }
    return std::nullopt;
}

// Finds "</qelDoNotProcess>" (any case, blanks before ">") from pos on.
std::optional<ClosingTag> FindDoNotProcessEnd(std::string_view page, size_t pos)
{
    // The first closing marker ends the section; opening markers inside it are not counted.
    while ((pos = page.find("</", pos)) != std::string_view::npos) {
        std::string_view name = TagNameAt(page, pos + 2);
        if (EqualsIgnoreCase(name, kDoNotProcess)) {
            size_t k = pos + 2 + name.size();
            while (k < page.size() && IsBlank(page[k]))
                ++k;
            if (k < page.size() && page[k] == '>')
                return ClosingTag{pos, k + 1};
        }
        pos += 2;
    }
    return std::nullopt;
}

// State of one pass over a page. The page and the lookup are only referred to, so both must
// outlive the scanner, and Run moves the items out, so a scanner serves for one run.
class Scanner {
public:
    Scanner(std::string_view page, const TagLookup &lookup) : page_(page), lookup_(lookup) {}

    std::vector<PageItem> Run()
    {
        size_t i = 0;
        while (i < page_.size()) {
            size_t next = page_.find_first_of("<&", i);
            if (next == std::string_view::npos) {
                text_.append(page_.substr(i));
                break;
            }
            text_.append(page_.substr(i, next - i));
            i = next;
            // Both handlers return a position beyond i when they consume something, so 0 is free
            // to mean plain text.
            size_t consumed = page_[i] == '<' ? AtTagStart(i) : AtAmpersand(i);
            if (consumed == 0) {
                text_ += page_[i];
                ++i;
            } else {
                i = consumed;
            }
        }
        FlushText();
        return std::move(items_);
    }

private:
    void FlushText()
    {
        // Neighbouring text, comments and unmarked sections share one item, and no empty text item
        // is ever added.
        if (text_.empty())
            return;
        PageItem item;
        item.kind = PageItemKind::Text;
        item.text = std::move(text_);
        items_.push_back(std::move(item));
        // A moved-from string has no specified content, so it is emptied before more text is
        // gathered.
        text_.clear();
    }

    void AddError(std::string message, size_t offset)
    {
        // Text gathered so far goes first, so that the error shows at the place of the tag.
        FlushText();
        PageItem item;
        item.kind = PageItemKind::Error;
        item.text = std::move(message);
        item.offset = offset;
        items_.push_back(std::move(item));
    }

    // Handles the "<" at i; returns the position after what it consumed, or
    // 0 when the "<" is plain text.
    size_t AtTagStart(size_t i)
    {
        // Comments are copied whole, so tags and variable references inside them do not run. An
        // unclosed comment reaches to the end of the page.
        if (page_.compare(i, 4, "<!--") == 0) {
            size_t close = page_.find("-->", i + 4);
            size_t end = close == std::string_view::npos ? page_.size() : close + 3;
            text_.append(page_.substr(i, end - i));
            return end;
        }
        std::string_view name = TagNameAt(page_, i + 1);
        if (name.empty())
            return 0;
        size_t nameEnd = i + 1 + name.size();

        if (EqualsIgnoreCase(name, kDoNotProcess)) {
            std::vector<TagAttribute> ignored;
            size_t end = 0;
            bool selfClosing = false;
            // Still 0 here when the marker itself is never closed: its "<" is then plain text and
            // scanning goes on right after it.
            if (!ParseTagAttributes(page_, nameEnd, &ignored, &end, &selfClosing))
                return 0;
            // The content goes out as text without its markers and is not scanned. Without a
            // closing marker it extends to the end of the page.
            std::optional<ClosingTag> close = FindDoNotProcessEnd(page_, end);
            size_t contentEnd = close ? close->begin : page_.size();
            text_.append(page_.substr(end, contentEnd - end));
            return close ? close->end : page_.size();
        }

        // The host's own names are tested before the lookup, so a registered tag of the same name
        // cannot replace them.
        bool hostTag = EqualsIgnoreCase(name, kSetVariable);
        std::optional<uint32_t> flags;
        if (!hostTag)
            flags = lookup_ ? lookup_(name) : std::nullopt;
        // Ordinary HTML tags end here: only the "<" is taken as text, and the rest of the tag is
        // scanned on, so a variable reference inside an attribute still works.
        if (!hostTag && !flags)
            return 0;

        PageItem item;
        item.tagName = std::string(name);
        item.offset = i;
        size_t end = 0;
        bool selfClosing = false;
        // Parsing fails only when the page ends inside the tag. The error comes first, then the
        // tag's opening characters as text, and scanning resumes after the name so that the
        // remaining page is not lost.
        if (!ParseTagAttributes(page_, nameEnd, &item.attributes, &end, &selfClosing)) {
            AddError("The <" + item.tagName +
                         "> tag is not closed: a \">\" or a closing quote is missing.",
                     i);
            text_.append(page_.substr(i, nameEnd - i));
            return nameEnd;
        }
        if (hostTag) {
            item.kind = PageItemKind::SetVariable;
            FlushText();
            items_.push_back(std::move(item));
            return end;
        }
        item.kind = PageItemKind::ModuleTag;
        size_t after = end;
        // A self-closing container has no body, so no closing tag is sought for it.
        if ((*flags & QelTagFlagContainer) != 0 && !selfClosing) {
            std::optional<ClosingTag> close = FindClosingTag(page_, end, name);
            if (!close) {
                // The opening tag is replaced by the error and scanning goes on behind it, so what
                // would have been the body is handled as ordinary page content.
                AddError("The <" + item.tagName + "> tag has no closing </" + item.tagName +
                             "> tag.",
                         i);
                return end;
            }
            // The body is kept as written: tags and variable references in it do not become items
            // of this page.
            item.body = std::string(page_.substr(end, close->begin - end));
            item.bodyOffset = end;
            after = close->end;
        }
        FlushText();
        items_.push_back(std::move(item));
        return after;
    }

    // Handles the "&" at i: a page variable reference, or plain text (0).
    size_t AtAmpersand(size_t i)
    {
        if (!StartsWithIgnoreCase(page_.substr(i), kVariableReference))
            return 0;
        size_t start = i + kVariableReference.size();
        size_t k = start;
        // Stopping at markup characters and line ends keeps an unfinished reference from
        // swallowing the page after it.
        while (k < page_.size() && k - start <= kMaxVariableNameLength && page_[k] != ')' &&
               page_[k] != '<' && page_[k] != '>' && page_[k] != '&' && page_[k] != '\n')
            ++k;
        // The name must be non-empty and followed by ");". For "&qelVar(id);" at 0, start is 8 and
        // k is 10, and the scan continues at 12.
        if (k + 1 >= page_.size() || page_[k] != ')' || page_[k + 1] != ';' || k == start)
            return 0;
        FlushText();
        PageItem item;
        item.kind = PageItemKind::VariableReference;
        item.offset = i;
        item.text = std::string(page_.substr(start, k - start));
        items_.push_back(std::move(item));
        return k + 2;
    }

    std::string_view page_;
    const TagLookup &lookup_;
    std::vector<PageItem> items_;
    std::string text_;
};

} // namespace

// Reads attributes from just after the tag's name up to its ">". On success *end is just past that
// ">"; on failure, when the page ends first, *end is untouched but attributes may already hold
// some entries. Repeated names are all kept, in order.
bool ParseTagAttributes(std::string_view page, size_t nameEnd,
                        std::vector<TagAttribute> *attributes, size_t *end, bool *selfClosing)
{
    size_t i = nameEnd;
    const size_t n = page.size();
    *selfClosing = false;
    while (true) {
        while (i < n && IsBlank(page[i]))
            ++i;
        if (i >= n)
            return false;
        if (page[i] == '>') {
            *end = i + 1;
            return true;
        }
        if (page[i] == '/') {
            // Only "/" directly before ">" makes the tag self-closing; elsewhere between
            // attributes it is skipped.
            if (i + 1 < n && page[i + 1] == '>') {
                *selfClosing = true;
                *end = i + 2;
                return true;
            }
            ++i;
            continue;
        }
        size_t nameStart = i;
        while (i < n && !IsBlank(page[i]) && page[i] != '=' && page[i] != '>' && page[i] != '/')
            ++i;
        if (i == nameStart) { // a stray "="
            ++i;
            continue;
        }
        TagAttribute attribute;
        attribute.name = std::string(page.substr(nameStart, i - nameStart));
        // Looks ahead with a separate index: blanks may stand before "=", but without a "=" the
        // attribute has an empty value and reading resumes right after its name.
        size_t k = i;
        while (k < n && IsBlank(page[k]))
            ++k;
        if (k < n && page[k] == '=') {
            ++k;
            while (k < n && IsBlank(page[k]))
                ++k;
            if (k >= n)
                return false;
            if (page[k] == '"' || page[k] == '\'') {
                // The value runs to the same quote character, so ">" and the other kind of quote
                // may stand inside it.
                size_t close = page.find(page[k], k + 1);
                if (close == std::string_view::npos)
                    return false;
                attribute.value = DecodeCharacterReferences(page.substr(k + 1, close - k - 1));
                i = close + 1;
            } else {
                size_t valueStart = k;
                // "/" belongs to an unquoted value, so a path such as /a/b is read whole; "x=y/>"
                // therefore gives the value "y/" and no self-closing tag.
                while (k < n && !IsBlank(page[k]) && page[k] != '>')
                    ++k;
                attribute.value =
                    DecodeCharacterReferences(page.substr(valueStart, k - valueStart));
                i = k;
            }
        }
        attributes->push_back(std::move(attribute));
    }
}

std::vector<PageItem> ScanPage(std::string_view page, const TagLookup &lookup)
{
    return Scanner(page, lookup).Run();
}

// Looks at the first html tag alone; an empty result leaves the choice of language to the caller.
std::string FindPageLanguage(std::string_view page)
{
    size_t pos = 0;
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        std::string_view name = TagNameAt(page, pos + 1);
        if (EqualsIgnoreCase(name, "html")) {
            std::vector<TagAttribute> attributes;
            size_t end = 0;
            bool selfClosing = false;
            if (!ParseTagAttributes(page, pos + 1 + name.size(), &attributes, &end, &selfClosing))
                return {};
            const std::string *lang = FindAttribute(attributes, "lang");
            if (!lang)
                return {};
            std::string_view value = Trim(*lang);
            // Keeps the primary part only: "en-GB" and "EN_us" both give "en". Without a separator
            // the whole value is used.
            return ToLowerAscii(value.substr(0, value.find_first_of("-_")));
        }
        ++pos;
    }
    return {};
}

namespace {

// Where the marker's name stands in text at or after from, in any letter
// case; npos when nowhere. Module output holds a "<" every few bytes but
// seldom the marker, so the name is looked for itself, by Horspool's method:
// the byte under the name's last place says how far it can move on.
size_t FindMarkerName(std::string_view text, size_t from)
{
    constexpr size_t m = kDoNotProcess.size();
    // Built on the first call and shared by later ones. Bytes that are not in the name allow a
    // move of its full 15 places.
    static const std::array<uint8_t, 256> skips = [] {
        std::array<uint8_t, 256> table;
        table.fill(uint8_t(m));
        // The last letter is left out, so no skip is ever 0 and the search always advances. Later
        // places overwrite earlier ones, which keeps the smallest move: "o" stands at 4, 6 and 10
        // and gets 14 - 10 = 4.
        for (size_t i = 0; i + 1 < m; ++i) {
            const char c = kDoNotProcess[i]; // a letter
            table[uint8_t(c | 0x20)] = table[uint8_t(c & ~0x20)] = uint8_t(m - 1 - i);
        }
        return table;
    }();
    for (size_t p = from; p + m <= text.size(); p += skips[uint8_t(text[p + m - 1])])
        if (EqualsIgnoreCase(text.substr(p, m), kDoNotProcess))
            return p;
    return std::string_view::npos;
}

} // namespace

void AppendWithoutDoNotProcessMarkers(std::string_view text, std::string *out)
{
    // The text between markers goes out in one piece: a marker is the name
    // right after "<" or "</", then blanks and ">".
    out->reserve(out->size() + text.size());
    size_t from = 0; // text not yet written
    for (size_t name = FindMarkerName(text, 0); name != std::string_view::npos;
         name = FindMarkerName(text, name + 1)) {
        // With name at 0 this wraps around, so the test for 0 below must come before lt is used as
        // an index.
        size_t lt = name - 1;
        if (name >= 2 && text[lt] == '/')
            --lt;
        if (name == 0 || text[lt] != '<')
            continue;
        size_t k = name + kDoNotProcess.size();
        while (k < text.size() && IsBlank(text[k]))
            ++k;
        // A marker with attributes does not match here and stays in the text.
        if (k < text.size() && text[k] == '>') {
            out->append(text.substr(from, lt - from));
            // Moving from past the marker is what drops it; the next append starts behind its ">".
            from = k + 1;
            name = k; // the search goes on after the marker
        }
    }
    out->append(text.substr(from));
}

std::string RemoveDoNotProcessMarkers(std::string_view text)
{
    std::string out;
    AppendWithoutDoNotProcessMarkers(text, &out);
    return out;
}

} // namespace qelhost
