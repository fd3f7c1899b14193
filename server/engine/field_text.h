// field_text.h: the small text helpers that the field type rules and the
// value conversions share: blanks, digits, and a value as an error text
// quotes it.
#ifndef QELHOST_ENGINE_FIELD_TEXT_H
#define QELHOST_ENGINE_FIELD_TEXT_H

#include <string>

namespace qelhost {
namespace field_text {

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline std::string Trim(const std::string &text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The length of a character reference ("&#21271;", "&eacute;") at
// value[i], or 1 when none starts there.
inline size_t ReferenceOrByteLength(const std::string &value, size_t i)
{
    if (value[i] != '&')
        return 1;
    size_t j = i + 1;
    while (j < value.size() && j - i <= 32 &&
           (value[j] == '#' || (value[j] >= '0' && value[j] <= '9') ||
            ((value[j] | 0x20) >= 'a' && (value[j] | 0x20) <= 'z')))
        ++j;
    return j < value.size() && value[j] == ';' && j > i + 1 ? j + 1 - i : 1;
}

// A value as it may be quoted in an error text: short and on one line. A
// long one is cut before the character reference that would cross the
// bound, never inside it, so the page never shows half of one.
inline std::string Shown(const std::string &value)
{
    std::string shown;
    for (size_t i = 0; i < value.size();) {
        const size_t length = ReferenceOrByteLength(value, i);
        if (shown.size() + length > 40) {
            shown += "...";
            break;
        }
        for (size_t k = 0; k < length; ++k, ++i)
            shown += (value[i] == '\r' || value[i] == '\n' || value[i] == '\t') ? ' ' : value[i];
    }
    return "\"" + shown + "\"";
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace field_text
} // namespace qelhost

#endif
