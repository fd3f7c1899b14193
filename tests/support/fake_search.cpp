// The host double's searches: the criteria text is parsed by the host
// engine's own parser (server/engine/criteria.h), and the condition it
// yields is evaluated over the fake database's records in memory, the way
// the internal databases compare (text without regard to ASCII case unless
// the field is case-sensitive, number fields as exact decimals, the other
// numeric fields by value).
#include "tests/support/host_double.h"
#include "tests/support/host_double_internal.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "server/engine/criteria.h"

namespace qeltest {

using namespace detail;

namespace {

// The stored text of a field as a number; booleans read "true" and "yes" as 1.
double NumberOf(const std::string &text)
{
    std::string l = Lower(text);
    if (l == "true" || l == "yes")
        return 1;
    return std::strtod(text.c_str(), nullptr);
}

double NumberOf(const qelhost::SqlValue &value)
{
    if (const int64_t *i = std::get_if<int64_t>(&value))
        return static_cast<double>(*i);
    if (const double *d = std::get_if<double>(&value))
        return *d;
    return NumberOf(std::get<std::string>(value));
}

int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Compares two stored texts of a field of this info word: negative, 0 or
// positive.
int CompareStored(const std::string &a, const std::string &b, uint32_t info)
{
    const uint32_t type = qelhost::TypeCode(info);
    if (type == QelTypeText || type == QelTypeLongText) {
        if (info & QelFieldCaseSensitive)
            return Sign(a.compare(b));
        return Sign(qelhost::ToLowerAscii(a).compare(qelhost::ToLowerAscii(b)));
    }
    if (type == QelTypeNumber) {
        const std::string x = a.empty() ? "0" : a, y = b.empty() ? "0" : b;
        return Sign(qelhost::CompareDecimalTexts(x.data(), x.size(), y.data(), y.size()));
    }
    double x = NumberOf(a), y = NumberOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool Matches(const std::string &have, const qelhost::CriteriaComparison &c)
{
    const bool sensitive = (c.field.info & QelFieldCaseSensitive) != 0;
    if (c.op == "contains" || c.op == "beginswith" || c.op == "endswith") {
        std::string h = sensitive ? have : qelhost::ToLowerAscii(have);
        std::string v = sensitive ? c.value : qelhost::ToLowerAscii(c.value);
        if (c.op == "contains")
            return h.find(v) != std::string::npos;
        if (c.op == "beginswith")
            return h.compare(0, v.size(), v) == 0;
        return h.size() >= v.size() && h.compare(h.size() - v.size(), v.size(), v) == 0;
    }
    const uint32_t type = qelhost::TypeCode(c.field.info);
    int cmp;
    if (type == QelTypeText || type == QelTypeLongText || type == QelTypeNumber) {
        cmp = CompareStored(have, std::get<std::string>(c.operand), c.field.info);
    } else {
        double x = NumberOf(have), y = NumberOf(c.operand);
        cmp = x < y ? -1 : (x > y ? 1 : 0);
    }
    if (c.op == "=")
        return cmp == 0;
    if (c.op == "<>")
        return cmp != 0;
    if (c.op == "<")
        return cmp < 0;
    if (c.op == "<=")
        return cmp <= 0;
    if (c.op == ">")
        return cmp > 0;
    return cmp >= 0;
}

// Evaluates the parsed condition for one record. A group's inner groups
// have larger indices, so the groups are worked out from the last to the
// first and each finds its inner groups' results ready.
bool Selects(const qelhost::ParsedCriteria &parsed,
             const std::function<std::string(const std::string &column)> &valueOf)
{
    if (parsed.groups.empty())
        return true;
    std::vector<bool> results(parsed.groups.size());
    for (size_t g = parsed.groups.size(); g-- > 0;) {
        bool any = false;
        for (const std::vector<qelhost::CriteriaItem> &operand : parsed.groups[g].operands) {
            bool all = true;
            for (const qelhost::CriteriaItem &item : operand) {
                bool value;
                if (item.isGroup) {
                    value = results[item.index];
                } else {
                    const qelhost::CriteriaComparison &c = parsed.comparisons[item.index];
                    value = Matches(valueOf(c.field.column), c);
                }
                if (value == item.negated) {
                    all = false;
                    break;
                }
            }
            if (all) {
                any = true;
                break;
            }
        }
        results[g] = any;
    }
    return results[0];
}

} // namespace

uint32_t HostDouble::SearchIn(Handle &h, const std::string &criteria)
{
    FakeDatabase &db = *h.db;
    for (const ScriptedSearch &s : scriptedSearches_) {
        if (s.criteria == criteria) {
            h.pos = -1;
            h.gap = false;
            h.selection.clear();
            for (uint32_t id : s.ids) {
                if (db.RecordWithId(id))
                    h.selection.push_back(id);
            }
            return s.status;
        }
    }
    // Columns are the fields' names as declared; the ID field (when no field
    // bears its name) is the column "" and reads as the record's ID.
    const std::string idName = h.idField;
    qelhost::FieldResolver resolve = [&db, &idName](const std::string &name,
                                                    qelhost::CriteriaField *field) {
        if (const FakeField *f = db.FindField(name)) {
            field->column = f->name;
            field->info = f->info;
            return true;
        }
        if (!SameIgnoringCase(name, idName))
            return false;
        field->column.clear();
        field->info = IdField(idName).info;
        return true;
    };
    qelhost::ParsedCriteria parsed = qelhost::ParseCriteria(criteria, resolve, db.requireIndexes_);
    if (parsed.status != 0)
        return DbFail(parsed.status, parsed.error);
    auto valueOf = [](const FakeRecord &r, const std::string &column) -> std::string {
        if (column.empty())
            return std::to_string(r.id);
        const std::string *v = r.Find(column);
        return v ? *v : std::string();
    };
    std::vector<const FakeRecord *> found;
    for (const FakeRecord &r : db.records_) {
        if (Selects(parsed, [&](const std::string &column) { return valueOf(r, column); }))
            found.push_back(&r);
    }
    std::stable_sort(found.begin(), found.end(), [&](const FakeRecord *a, const FakeRecord *b) {
        for (const qelhost::OrderTerm &term : parsed.order) {
            int cmp = CompareStored(valueOf(*a, term.column), valueOf(*b, term.column), term.info);
            if (cmp != 0)
                return term.descending ? cmp > 0 : cmp < 0;
        }
        return a->id < b->id;
    });
    // A refused search (above) leaves the selection and the current record.
    h.pos = -1;
    h.gap = false;
    h.selection.clear();
    for (const FakeRecord *r : found)
        h.selection.push_back(r->id);
    return 0;
}

} // namespace qeltest
