// criteria.h: the search text of 'MSEc' parsed into a parameterised WHERE
// clause and an ordering.
//
// Grammar: [expr] [ORDER BY field [DESC] {, field [DESC]}], where expr is
// terms joined by AND and OR (AND binds tighter), a term is [NOT] ( expr ) or
// [NOT] field op value, op is = <> != < <= > >= CONTAINS BEGINSWITH ENDSWITH,
// and value is a quoted text ('' for a quote) or a bare number. Keywords
// ignore case. Nothing of the text ever becomes SQL: field names are replaced
// by the columns the resolver gives, values become bound parameters.
//
// Any text, however shaped, is parsed in one pass with an explicit stack and
// turned into flat SQL: a chain stays a chain (a OR b OR c), each pair of
// parentheses written gives one pair in the SQL, and nothing recurses per
// term. The limits below keep every text well inside what SQLite and the
// data sources accept (SQLite refuses an expression deeper than 1000 and a
// parser stack deeper than 100); past them the text is malformed ('MIFt').
#ifndef QELHOST_ENGINE_CRITERIA_H
#define QELHOST_ENGINE_CRITERIA_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/engine/field_types.h"

namespace qelhost {

constexpr size_t kCriteriaMostBytes = 65536;     // length of a criteria text
constexpr size_t kCriteriaMostConditions = 1000; // comparisons in one text
constexpr size_t kCriteriaMostNesting = 16;      // parentheses open at once
constexpr size_t kCriteriaMostOrderFields = 32;  // fields after ORDER BY

struct CriteriaField {
    std::string column; // the SQL column: a generated name, never request text
    uint32_t info = 0;  // the field info word
};

// Finds a field by name (without regard to case); false when there is none.
using FieldResolver = std::function<bool(const std::string &name, CriteriaField *field)>;

struct OrderTerm {
    std::string column;      // generated column name
    uint32_t info = 0;       // the field's info word
    bool descending = false; // DESC was given
};

// The parsed condition, flat, as the SQL was written from it (for a reader
// that evaluates the text without SQL): a group is an OR of operands, an
// operand an AND of items, an item a comparison or a parenthesised group.
// Items refer to comparisons and groups by index; a group's inner groups
// have larger indices than the group itself.
struct CriteriaComparison {
    CriteriaField field; // as the resolver gave it
    std::string op;      // "=", "<>", "<", "<=", ">", ">=", "contains", "beginswith", "endswith"
    std::string value;   // the value's text as written
    SqlValue operand;    // the value as bound (the internal databases' comparisons only)
};

struct CriteriaItem {
    bool isGroup = false; // a parenthesised group, else a comparison
    size_t index = 0;     // into the comparisons or the groups
    bool negated = false; // an odd number of NOTs stood before it
};

struct CriteriaGroup {
    std::vector<std::vector<CriteriaItem>> operands; // joined by OR; items of one joined by AND
};

struct ParsedCriteria {
    uint32_t status = 0;          // 0, QelStatusMalformed, QelStatusNotFound or QelStatusNotIndexed
    std::string error;            // where the text is malformed, or the field's name
    std::string where;            // SQL condition with ? parameters; "" selects every record
    std::vector<SqlValue> params; // values bound to the ? in order
    std::vector<OrderTerm> order; // the ORDER BY fields, first to last
    std::vector<CriteriaComparison> comparisons; // in the order written
    std::vector<CriteriaGroup>
        groups; // groups[0] is the whole condition; empty selects every record
};

// Builds one comparison for a database system with SQL of its own (a data
// source): the field as the resolver gave it, the operator in lower case
// ("=", "<>", "<", "<=", ">", ">=", "contains", "beginswith", "endswith"; "!="
// comes as "<>") and the value's text. Returns the SQL condition and appends
// its parameters, or returns "" with *error saying why the value does not
// suit the field.
using ComparisonBuilder = std::function<std::string(
    const CriteriaField &field, const std::string &op, const std::string &value,
    std::vector<SqlValue> *params, std::string *error)>;

// Parses a criteria text. When requireIndexed is set, every field named must
// be indexed (unique and auto-unique fields are). Comparisons are built for
// the internal databases unless a builder is given.
ParsedCriteria ParseCriteria(const std::string &text, const FieldResolver &resolve,
                             bool requireIndexed, const ComparisonBuilder &build = nullptr);

} // namespace qelhost

#endif
