// The host double's field values: a value set or read through the database
// services is converted by the engine's own type rules
// (server/engine/field_types.h), so the double accepts, refuses and rewrites
// values as the internal databases do. Records keep their values as texts,
// the texts the internal databases give for them; fields of the data
// source types keep whatever text they are given. The services that set and
// read values are here too.
#include "tests/support/host_double.h"
#include "tests/support/host_double_internal.h"

#include <cstring>

#include "server/engine/field_types.h"

namespace qeltest {
namespace detail {

namespace {

// The test is whether the engine has a name for the type code. StoreValue, ReadValue and
// DefaultText all branch on it, so a field is treated the same way when set, read and defaulted.
bool HasEngineType(uint32_t info)
{
    return *qelhost::TypeName(qelhost::TypeCode(info)) != '\0';
}

// A stored text as the engine holds it; a text a test wrote straight into
// a record that does not read as the field's type stays a text.
qelhost::SqlValue AsStored(const std::string &text, uint32_t info)
{
    // Booleans and integers share one branch, so "yes" in an integer field becomes 1 and "no" or
    // an empty text becomes 0.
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
        // The whole text must be consumed: "12" becomes the number 12, while "12x" stops at the x
        // and stays a text.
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
        // This type is held as text here, so only the empty text needs a substitute.
        return text.empty() ? std::string("0") : text;
    default:
        return text;
    }
}

} // namespace

// Returns the reason for a refusal, or an empty string on success. For a type the engine knows,
// the output text is written only on success, so a caller must test the reason before using it.
std::string StoreValue(const qelhost::FormValue &value, const FakeField &field, std::string *text)
{
    // Without an engine type there is no rule to apply: the value is rendered as text from
    // whichever member its form selects, and this branch cannot refuse.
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

// Mirrors StoreValue: an empty result means the value was read, anything else is the reason it was
// not.
std::string ReadValue(const std::string &text, uint32_t info, uint32_t form,
                      qelhost::FormValue *out)
{
    if (!HasEngineType(info)) {
        out->form = form;
        out->text = text;
        std::string l = Lower(text);
        // The wide result is cut to 32 bits and then viewed both ways, so "-1" gives 4294967295
        // unsigned and -1 signed. With no end pointer checked, "12x" reads as 12 and an empty text
        // as 0.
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

using namespace detail;

// 'MFSV' and 'MFGV': a value set into the record being written or the
// current record, and a value read from it.
uint32_t HostDouble::ServeFieldValue(const RawCall &raw, HostCall &call, Handle &h)
{
    FakeDatabase &db = *h.db;
    auto text = [&](size_t k) { return k < call.texts.size() ? call.texts[k] : std::string(); };
    auto current = [&]() -> FakeRecord * {
        // This guard must come first, since the position indexes the selection below it.
        if (!h.HasCurrent())
            return nullptr;
        // The selection holds record IDs, not positions in the record list, so the record is
        // searched by ID. An ID with no record left gives null, which callers treat as no current
        // record.
        for (FakeRecord &r : db.records_) {
            if (r.id == h.selection[static_cast<size_t>(h.pos)])
                return &r;
        }
        return nullptr;
    };
    auto isIdField = [&](const std::string &name) {
        return !db.FindField(name) && SameIgnoringCase(name, h.idField);
    };
    if (raw.service == QelDbSetFieldValue) {
        // Argument 4 is the value's address, 5 its size and 6 its type; the reading branch below
        // uses the same places.
        uint32_t type = raw.Cell(6);
        uint32_t size = raw.Cell(5);
        qelhost::FormValue form;
        form.form = type;
        std::string value;
        const char *p = reinterpret_cast<const char *>(raw.a[4]);
        if (!p) {
            Breach(call, "value address missing");
            return QelStatusFailed;
        }
        if (type == QelValueText) {
            // The size counts the terminator: "Ann" arrives with size 4, the byte at index 3 must
            // be 0, and three bytes are kept. Size 0 is tested first because size - 1 would wrap
            // around. A breach is noted but the call goes on.
            if (size == 0 || p[size - 1] != 0)
                Breach(call, "text value size cell does not end at the terminator");
            value.assign(p, size ? size - 1 : 0);
            form.text = value;
        } else if (type == QelValueUnsigned || type == QelValueSigned) {
            if (size != 4)
                Breach(call, "integer value size cell is not 4");
            uint32_t v;
            std::memcpy(&v, p, 4);
            form.unsignedValue = v;
            form.signedValue = static_cast<int32_t>(v);
            // The same four bytes render differently by type: 0xFFFFFFFF is "-1" when signed and
            // "4294967295" when unsigned.
            value = type == QelValueSigned ? std::to_string(static_cast<int32_t>(v))
                                           : std::to_string(v);
        } else if (type == QelValueDouble) {
            if (size != 8)
                Breach(call, "floating value size cell is not 8");
            double d;
            std::memcpy(&d, p, 8);
            form.doubleValue = d;
            value = DoubleText(d);
        } else {
            Breach(call, "unknown value type");
            return QelStatusFailed;
        }
        // Recorded before the field is looked up, so a call refused below still shows what the
        // module sent.
        call.value = value;
        call.valueType = type;
        const FakeField *f = db.FindField(text(0));
        if (!f && isIdField(text(0)))
            return DbFail(QelStatusNotAllowed, "The record's ID is given by the database.");
        if (!f)
            return DbFail(QelStatusNotFound, text(0));
        if (f->info & QelFieldAutoUnique)
            return DbFail(QelStatusNotAllowed, "The field " + f->name + " is given its values.");
        // A value needs somewhere to go: either a record being created or an existing current one.
        if (!h.creating && !current())
            return DbFail(QelStatusFailed, "No current record.");
        // The double's own text for the refusal the module's tests name.
        uint32_t limit = f->info & QelFieldSizeMask;
        // The limit applies to the rendered text, whatever form was sent, so the number 123 is too
        // long for a text field of size 2. A size of 0 means 250: 250 bytes pass and 251 are
        // refused.
        if (qelhost::TypeCode(f->info) == QelTypeText && value.size() > (limit ? limit : 250))
            return DbFail(QelStatusBadValue,
                          "The value is too long for the field " + f->name + ".");
        std::string kept;
        std::string why = StoreValue(form, *f, &kept);
        if (!why.empty())
            return DbFail(QelStatusBadValue, why);
        // The value goes into the handle's pending edits under the field's declared name, and the
        // record itself is not touched here. The reading branch looks in the edits first, so it
        // sees the new value at once.
        h.edits.Set(f->name, kept);
        return 0;
    }
    {
        uint32_t type = raw.Cell(6);
        call.valueType = type;
        const std::string name = text(0);
        const FakeField *f = db.FindField(name);
        if (!f && !isIdField(name))
            return DbFail(QelStatusNotFound, name);
        // The ID has no entry among the fields, so its type information is built from the handle's
        // ID name.
        const uint32_t info = f ? f->info : IdField(h.idField).info;
        // A field never set reads as its type's default; the ID of a new
        // record as 0.
        std::string stored = DefaultText(info);
        if (h.creating) {
            if (const std::string *v = h.edits.Find(name))
                stored = *v;
        } else if (FakeRecord *r = current()) {
            // Pending edits win over the record; then come the record's number for the ID and the
            // stored value for a field. If none applies, the default set above stands.
            if (const std::string *v = h.edits.Find(name))
                stored = *v;
            else if (!f)
                stored = std::to_string(r->id);
            else if (const std::string *v2 = r->Find(name))
                stored = *v2;
        } else {
            return DbFail(QelStatusFailed, "No current record.");
        }
        // Text reads skip ReadValue and hand back the stored text unchanged, with no type
        // conversion.
        if (type == QelValueText)
            return AnswerText(raw, call, 4, stored);
        qelhost::FormValue read;
        if (type == QelValueUnsigned || type == QelValueSigned) {
            if (raw.Cell(5) != 4)
                Breach(call, "integer value size cell is not 4");
            if (raw.a[4] && *CellAt(raw.a[4]) != 0)
                Breach(call, "integer value cell not preset to 0");
            // A refusal returns before the cell is written, so the module's cell keeps what it
            // held.
            std::string why = ReadValue(stored, info, type, &read);
            if (!why.empty())
                return DbFail(QelStatusBadValue, why);
            raw.SetCell(4, type == QelValueSigned ? static_cast<uint32_t>(read.signedValue)
                                                  : read.unsignedValue);
            // The call record gets the stored text, not the converted number.
            call.answers.push_back(stored);
            return 0;
        }
        if (type == QelValueDouble) {
            if (raw.Cell(5) != 8)
                Breach(call, "floating value size cell is not 8");
            double preset;
            std::memcpy(&preset, reinterpret_cast<const void *>(raw.a[4]), 8);
            if (preset != 0.0)
                Breach(call, "floating value cell not preset to 0");
            std::string why = ReadValue(stored, info, type, &read);
            if (!why.empty())
                return DbFail(QelStatusBadValue, why);
            // The bytes are copied rather than assigned through a cast pointer, so the module's
            // address needs no particular alignment.
            std::memcpy(reinterpret_cast<void *>(raw.a[4]), &read.doubleValue, 8);
            call.answers.push_back(stored);
            return 0;
        }
        Breach(call, "unknown value type");
        return QelStatusFailed;
    }
}

} // namespace qeltest
