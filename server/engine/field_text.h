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

// A value as it may be quoted in an error text: short and on one line.
inline std::string Shown(const std::string &value)
{
    std::string shown;
    for (char c : value) {
        if (shown.size() >= 40) {
            shown += "...";
            break;
        }
        shown += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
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
