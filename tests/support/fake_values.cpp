// The host double's field values: a value set or read through the database
// services is converted by the engine's own type rules
// (server/engine/field_types.h), so the double accepts, refuses and rewrites
// values as the internal databases do. Records keep their values as texts,
// the texts the internal databases give for them; fields of the data
// source types keep whatever text they are given.
#include "tests/support/host_double.h"
#include "tests/support/host_double_internal.h"

#include "server/engine/field_types.h"

namespace qeltest {
namespace detail {

namespace {

bool HasEngineType(uint32_t info)
{
    return *qelhost::TypeName(qelhost::TypeCode(info)) != '\0';
}

// A stored text as the engine holds it; a text a test wrote straight into
// a record that does not read as the field's type stays a text.
qelhost::SqlValue AsStored(const std::string &text, uint32_t info)
{
    switch (qelhost::TypeCode(info)) {
    case QelTypeBoolean:
    case QelTypeInteger:
    case QelTypeUInteger: {
        std::string l = Lower(text);
        if (l == "true" || l == "yes")
            return int64_t(1);
        if (text.empty() || l == "false" || l == "no")
            return int64_t(0);
        char *end = nullptr;
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (*end == '\0')
            return int64_t(v);
        return text;
    }
    case QelTypeFloat: {
        if (text.empty())
            return 0.0;
        char *end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        if (*end == '\0')
            return d;
        return text;
    }
    case QelTypeNumber:
        return text.empty() ? std::string("0") : text;
    default:
        return text;
    }
}

} // namespace

std::string StoreValue(const qelhost::FormValue &value, const FakeField &field, std::string *text)
{
    if (!HasEngineType(field.info)) {
        *text = value.form == QelValueText       ? value.text
                : value.form == QelValueSigned   ? std::to_string(value.signedValue)
                : value.form == QelValueUnsigned ? std::to_string(value.unsignedValue)
                                                 : DoubleText(value.doubleValue);
        return std::string();
    }
    qelhost::SqlValue stored;
    std::string why = qelhost::ToStored(value, field.info, field.name, &stored);
    if (why.empty())
        *text = qelhost::StoredToText(stored, field.info);
    return why;
}

std::string ReadValue(const std::string &text, uint32_t info, uint32_t form,
                      qelhost::FormValue *out)
{
    if (!HasEngineType(info)) {
        out->form = form;
        out->text = text;
        std::string l = Lower(text);
        uint32_t v = (l == "true" || l == "yes")
                         ? 1u
                         : static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
        out->unsignedValue = v;
        out->signedValue = static_cast<int32_t>(v);
        out->doubleValue = std::strtod(text.c_str(), nullptr);
        return std::string();
    }
    return qelhost::FromStored(AsStored(text, info), info, form, out);
}

std::string DefaultText(uint32_t info)
{
    if (!HasEngineType(info))
        return std::string();
    return qelhost::StoredToText(qelhost::DefaultStored(info), info);
}

} // namespace detail
} // namespace qeltest
