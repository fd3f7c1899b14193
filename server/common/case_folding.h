// case_folding.h: the host's one case folding, for names of tags, parameters,
// fields, databases, headers and settings.
//
// Only the ASCII letters fold: texts are Latin-1 bytes, and a name that
// differs in an accented letter is another name. Header-only, so that the
// engine's criteria parser, which the module tests' host double also links
// on every build, uses the same folding without the rest of common/.
#ifndef QELHOST_COMMON_CASE_FOLDING_H
#define QELHOST_COMMON_CASE_FOLDING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qelhost {

inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        c = ToLowerAscii(c);
    return lower;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

inline bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

} // namespace qelhost

#endif
