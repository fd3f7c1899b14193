// What the host double's files share: small text helpers, the cell access,
// the argument layouts and an open database handle's state.
#ifndef QEL_TESTS_SUPPORT_HOST_DOUBLE_INTERNAL_H
#define QEL_TESTS_SUPPORT_HOST_DOUBLE_INTERNAL_H

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/service_layouts.h"
#include "server/engine/field_types.h"
#include "tests/support/host_double.h"

namespace qeltest {
namespace detail {

inline bool SameIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

inline std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string Quote(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string DoubleText(double d)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    if (std::strtod(buf, nullptr) != d)
        std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

inline uint32_t *CellAt(QelArg a)
{
    return reinterpret_cast<uint32_t *>(a);
}

// Argument layouts: the one table shared with the Windows bridge
// (bridge/service_layouts.h), which says what each letter means.
using qelbridge::FindServiceLayout;
using Layout = qelbridge::ServiceLayout;

// The ID field of a handle's database, as a field description.
inline FakeField IdField(const std::string &name)
{
    return {name,
            FieldInfo(QelTypeUInteger, 0, QelFieldAutoUnique | QelFieldIndexed | QelFieldUnique)};
}

// Field values by the engine's type rules (fake_values.cpp). StoreValue
// gives the text a record keeps for a value set, or why the value is
// refused; ReadValue reads a kept text in a form, or says why it cannot;
// DefaultText is what a field never set reads as.
std::string StoreValue(const qelhost::FormValue &value, const FakeField &field, std::string *text);
std::string ReadValue(const std::string &text, uint32_t info, uint32_t form,
                      qelhost::FormValue *out);
std::string DefaultText(uint32_t info);

} // namespace detail

struct HostDouble::Handle {
    uint32_t value = 0;
    FakeDatabase *db = nullptr;
    std::string idField;
    uint32_t mode = 0;
    bool open = true;
    std::vector<uint32_t> selection; // record IDs in order
    long pos = -1;                   // index into the selection
    bool gap = false;                // the record at pos was deleted: between pos - 1 and pos
    bool creating = false;           // after 'MRCr', until 'MRAd'
    FakeRecord edits;                // values set since 'MRCr' or the last store

    bool HasCurrent() const
    {
        return !gap && pos >= 0 && pos < static_cast<long>(selection.size());
    }
};

} // namespace qeltest

#endif // QEL_TESTS_SUPPORT_HOST_DOUBLE_INTERNAL_H
