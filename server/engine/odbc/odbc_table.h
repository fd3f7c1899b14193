// odbc_table.h: what the parts of the ODBC backend share: the state of an
// open table (its columns, selection, cursor and the record being written),
// the types and value texts, and the binding and running of statements.
//
// The backend's code is split by concern: odbc_backend.cpp (connection and
// tables as databases), odbc_catalog.cpp (table list, catalog cache and
// columns), odbc_fields.cpp (fields and types), odbc_values.cpp (types and
// value text), odbc_binding.cpp (parameters and statements),
// odbc_records.cpp (records), odbc_cursor.cpp (searches, cursor and paging),
// odbc_export.cpp (export) and odbc_import.cpp (import); what differs
// between servers is their entries in odbc_dialect.cpp. Only these include
// this header.
#ifndef QELHOST_ENGINE_ODBC_ODBC_TABLE_H
#define QELHOST_ENGINE_ODBC_ODBC_TABLE_H

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/engine/database_backend.h"
#include "server/engine/field_types.h"
#include "server/engine/odbc/odbc_connection.h"

namespace qelhost {

inline constexpr const char *kDefaultIdName = "QELIDFIELD";
constexpr uint32_t kTypeKeyMask = QelFieldOdbcTypeKeyMask;
constexpr uint32_t kTextLimit = 250;

using Value = std::optional<std::string>; // a column's text; nullopt for NULL

// ---- Types ---------------------------------------------------------------

inline uint32_t CodeOf(uint32_t info)
{
    return (info & QelFieldTypeMask) >> QelFieldTypeShift;
}

inline bool IsTextCode(uint32_t code)
{
    return code == QelTypeSqlChar || code == QelTypeSqlVarChar || code == QelTypeSqlLongVarChar ||
           code == QelTypeSqlWChar || code == QelTypeSqlWVarChar || code == QelTypeSqlWLongVarChar;
}
inline bool IsIntegerCode(uint32_t code)
{
    return code == QelTypeSqlInteger || code == QelTypeSqlSmallInt || code == QelTypeSqlBigInt ||
           code == QelTypeSqlTinyInt;
}
inline bool IsFloatCode(uint32_t code)
{
    return code == QelTypeSqlFloat || code == QelTypeSqlReal || code == QelTypeSqlDouble;
}
inline bool IsExactCode(uint32_t code)
{
    return code == QelTypeSqlNumeric || code == QelTypeSqlDecimal;
}
inline bool IsBitCode(uint32_t code)
{
    return code == QelTypeSqlBit;
}
inline bool IsNumericCode(uint32_t code)
{
    return IsIntegerCode(code) || IsFloatCode(code) || IsExactCode(code);
}
inline bool HasLength(uint32_t code)
{
    return IsTextCode(code) || IsExactCode(code) || code == 0x82 || code == 0x83 || code == 0x84;
}

inline bool ReadBoolean(const std::string &text, bool *value)
{
    std::string folded = ToLowerAscii(text);
    if (folded == "1" || folded == "t" || folded == "true" || folded == "y" || folded == "yes" ||
        folded == "on") {
        *value = true;
        return true;
    }
    if (folded == "0" || folded == "f" || folded == "false" || folded == "n" || folded == "no" ||
        folded == "off") {
        *value = false;
        return true;
    }
    return false;
}

inline std::string Trimmed(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

// Integral limits of the integer SQL types.
inline bool IntegerLimits(uint32_t code, long long *low, long long *high)
{
    switch (code) {
    case 0x44:
        *low = -2147483648LL;
        *high = 2147483647LL;
        return true;
    case 0x45:
        *low = -32768;
        *high = 32767;
        return true;
    case 0x86:
        *low = -128;
        *high = 255;
        return true; // signed or not, by driver
    case 0x85:
        *low = LLONG_MIN;
        *high = LLONG_MAX;
        return true; // past it, strtoll says ERANGE
    default:
        return false;
    }
}

constexpr uint32_t kMinTextSize = 64; // the field size of a type shown as text

// One column of an open table.
struct OdbcColumn {
    std::string name;     // as the driver lists it
    std::string quoted;   // quoted with the driver's quote character
    int16_t sqlType = 0;  // DATA_TYPE
    std::string typeName; // TYPE_NAME
    uint32_t size = 0;    // COLUMN_SIZE
    int16_t digits = 0;   // DECIMAL_DIGITS
    uint32_t info = 0;    // field info word
    // A type the module has no form for (dates, times, intervals, uuid,
    // money...): presented as a text field and read and written as text,
    // which the data source converts. select reads the column, mark stands
    // for a value given to it.
    bool asText = false;
    bool binary = false;    // binary data, read and written as hex digits
    bool computed = false;  // computed by the database from other columns: never written
    std::string select;     // the column in a select list
    std::string mark = "?"; // a parameter for a value of the column
};

// A parameter: text bound with the column's SQL type; nullopt binds NULL.
struct Param {
    Value text;
    int16_t sqlType = SQL_VARCHAR;
    uint32_t size = 0;
    int16_t digits = 0;
    bool binary = false; // text is hex digits, bound as the bytes they stand for
    bool bytes = false;  // text is those bytes (once bound)
};

// A value set since 'MRCr' or the last store: the text the column takes,
// and the value as it was given, by which a store tells whether it differs
// from the one stored.
struct PendingValue {
    Value text;
    FormValue given;
};

// The rows psqlODBC's cursor fetches at a time, and the most a window of the
// selection read without its cursor holds (see OpenSelection).
constexpr int64_t kDirectRows = 64;

struct OdbcTable {
    enum Position {
        BeforeFirst,
        OnRecord,
        InGap,
        AfterLast
    };

    std::string name;   // the table's name, or as opened while it does not exist
    std::string quoted; // quoted (with schema) for SQL; "" while it does not exist
    std::string lockKey;
    std::string idName; // the unique-ID field's name
    uint32_t mode = QelAccessShared;
    std::vector<OdbcColumn> columns;
    int idColumn = -1;       // the column that identifies records, -1 none
    bool idIsColumn = false; // a real column carries the ID's name
    std::string error;

    // Selection.
    std::string where;
    std::vector<Param> params;
    std::string order;  // ORDER BY list, the ID column last
    int64_t count = -1; // cached result count, -1 unknown

    // Cursor.
    Position position = BeforeFirst;
    int64_t ordinal = -1; // the current record's place; -1 when not known
    std::vector<Value> current;
    OdbcStatement live;       // the open forward-only statement, if any
    int64_t liveOrdinal = -1; // the last row it gave; -1 before its first
    bool liveOpen = false;
    int64_t liveEnd = -1;         // the place its LIMIT ends before; -1 for none
    int64_t window = kDirectRows; // the LIMIT of the next statement opened at a place

    // Record being written.
    bool newRecord = false;
    std::map<size_t, PendingValue> pending; // column -> value set

    bool Exists() const { return !quoted.empty(); }
    // The fields are the columns, but for a row address last among them.
    std::vector<OdbcColumn> fields;
    std::string readOnly; // why records cannot be written ("" when they can)
    const std::vector<OdbcColumn> &Fields() const { return fields; }
    int ColumnIndex(const std::string &field) const
    {
        std::string folded = ToLowerAscii(field);
        for (size_t i = 0; i < columns.size(); ++i)
            if (ToLowerAscii(columns[i].name) == folded)
                return int(i);
        return -1;
    }
    // The column a field name stands for: a real column, or the ID's name
    // for the identifying column.
    int Resolve(const std::string &field) const
    {
        int index = ColumnIndex(field);
        if (index < 0 && !idIsColumn && idColumn >= 0 &&
            ToLowerAscii(field) == ToLowerAscii(idName))
            return idColumn;
        return index;
    }
    bool IsVirtualId(const std::string &field) const
    {
        return ColumnIndex(field) < 0 && ToLowerAscii(field) == ToLowerAscii(idName);
    }
    void CloseLive()
    {
        if (liveOpen)
            live.Close();
        liveOpen = false;
        liveOrdinal = -1;
        liveEnd = -1;
    }
    void Changed()
    {
        CloseLive();
        count = -1;
    }
    Param ParamFor(size_t column, Value text) const
    {
        const OdbcColumn &c = columns[column];
        Param param;
        param.text = std::move(text);
        param.sqlType = c.sqlType;
        param.size = c.size;
        param.digits = c.digits;
        if (c.binary) {
            param.binary = true;
            param.sqlType = SQL_LONGVARBINARY;
            param.size = 0;
            param.digits = 0;
        } else if (c.asText) { // the data source converts the text
            param.sqlType = SQL_VARCHAR;
            param.size = 0;
            param.digits = 0;
        }
        return param;
    }
};

// ---- Types and value text (odbc_values.cpp) -------------------------------

// The field type code a column is shown with: the wide character types as
// their narrow ones (the host converts the text), DECIMAL as NUMERIC (both
// exact); 0 for a type that is presented as text (see PresentedAsText).
uint32_t PresentedCode(const OdbcColumn &column);
bool PresentedAsText(const OdbcColumn &column, const OdbcDialect &dialect);
bool IsBinaryColumn(const OdbcColumn &column);
bool IsUniqueViolation(const std::string &state, const std::string &error);
std::string WithoutExponent(const std::string &text);
bool ToColumnText(const FormValue &value, const OdbcColumn &column, Value *text, std::string *why);
bool FromColumnText(const Value &stored, const OdbcColumn &column, uint32_t form, FormValue *out,
                    std::string *why);
// Whether storing the pending value would leave the column as it reads: the
// same text, the same decimal number, or a stored value (NULL included)
// that reads in the form given as the value given, as a NULL integer reads
// as the 0 that a form shows and sends back.
bool ReadsAsGiven(const Value &stored, const PendingValue &pending, const OdbcColumn &column);
std::string EscapeLike(const std::string &value);

// ---- Parameters and statements (odbc_binding.cpp) -------------------------

std::string SelectList(const std::vector<OdbcColumn> &columns);
bool ReadValue(const OdbcConnection &connection, OdbcStatement &statement, SQLUSMALLINT column,
               Value *value, std::string *error);
bool BindParams(SQLHSTMT statement, std::vector<Param> &params, std::vector<SQLLEN> *indicators,
                std::string *error);
bool Run(OdbcConnection &connection, OdbcStatement *statement, const std::string &sql,
         std::vector<Param> &params, std::vector<SQLLEN> *indicators, std::string *error);
// Run leaves the warnings of a statement that succeeded in *error.
bool NoRowsStored(std::string *error);
bool RunOnce(OdbcConnection &connection, const std::string &sql, std::vector<Param> params,
             SQLLEN *rows, Value *first, std::string *error, std::string *state = nullptr);

// ---- Records (odbc_records.cpp) --------------------------------------------

// An INSERT of the columns names with the parameters marks; of a record of
// defaults only when names is empty, in the form the server takes.
std::string InsertSql(const OdbcDialect &dialect, const std::string &quoted,
                      const std::string &names, const std::string &marks);

// ---- The selection (odbc_cursor.cpp) ---------------------------------------

std::string SelectionSql(const OdbcTable &table);
// "SELECT COUNT(*) FROM " + from, in a form the driver runs in one round trip.
std::string CountSql(OdbcConnection &connection, const std::string &from);
bool OpenSelection(OdbcConnection &connection, OdbcTable *table, OdbcStatement *statement,
                   std::string *error, int64_t skip = 0, int64_t limit = 0);

} // namespace qelhost

#endif
