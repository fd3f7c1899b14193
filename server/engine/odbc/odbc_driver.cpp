// odbc_driver.cpp: what a connection's driver tells of itself (quote
// character, name, capability words, type list) and the type codes.
#include "server/engine/odbc/odbc_connection.h"

#include <algorithm>
#include <cstdlib>

#include "qel/qel.h"

namespace qelhost {
namespace {

// Asks the driver for one text property. An answer longer than 255 characters arrives cut but
// terminated, with a status SQL_SUCCEEDED accepts, so the cut text is returned. A failed call
// gives an empty string, which callers cannot tell from an empty answer.
std::string GetInfoText(SQLHDBC dbc, SQLUSMALLINT info)
{
    SQLCHAR buffer[256] = {0};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, info, buffer, sizeof buffer, &length)))
        return std::string();
    return std::string(reinterpret_cast<const char *>(buffer));
}

// Only for properties that SQLGetInfo answers with a 32-bit mask. A failure reads as no bits set,
// so a capability the driver cannot tell of counts as missing.
SQLUINTEGER GetInfoMask(SQLHDBC dbc, SQLUSMALLINT info)
{
    SQLUINTEGER value = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, info, &value, sizeof value, nullptr)))
        return 0;
    return value;
}

// Takes the number of one function. The ODBC values that ask for all functions at once make the
// driver fill a whole array, which would overrun the single value here.
bool HasFunction(SQLHDBC dbc, SQLUSMALLINT function)
{
    SQLUSMALLINT supported = SQL_FALSE;
    if (!SQL_SUCCEEDED(SQLGetFunctions(dbc, function, &supported)))
        return false;
    return supported == SQL_TRUE;
}

} // namespace

// Asked of the driver once and then kept, an empty answer too. Empty means that Quote leaves
// identifiers as they are.
const std::string &OdbcConnection::QuoteChar()
{
    if (!quote_) {
        std::string quote = GetInfoText(dbc_, SQL_IDENTIFIER_QUOTE_CHAR);
        if (quote == " ")
            quote.clear(); // the driver quotes no identifiers
        quote_ = quote;
    }
    return *quote_;
}

const std::string &OdbcConnection::DbmsName()
{
    if (!dbms_)
        dbms_ = GetInfoText(dbc_, SQL_DBMS_NAME);
    return *dbms_;
}

// Points at one of the static entries behind DialectFor, so the connection owns nothing here and
// the reference outlives it. The name must match an entry exactly; an empty name, after a failed
// query, gets the general entry.
const OdbcDialect &OdbcConnection::Dialect()
{
    if (!dialect_)
        dialect_ = &DialectFor(DbmsName());
    return *dialect_;
}

// The catalog as of the first call; later calls return that answer without asking again. A driver
// that cannot tell gives an empty name, which is kept as well.
const std::string &OdbcConnection::CurrentCatalog()
{
    if (!catalog_) {
        SQLCHAR buffer[256] = {0};
        SQLINTEGER length = 0;
        // The size passed is one byte short of the buffer, so the last byte stays zero and the
        // text ends there at the latest.
        if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, buffer,
                                            sizeof buffer - 1, &length)))
            catalog_ = std::string(reinterpret_cast<const char *>(buffer));
        else
            catalog_ = std::string();
    }
    return *catalog_;
}

std::string OdbcConnection::Quote(const std::string &identifier)
{
    const std::string &quote = QuoteChar();
    if (quote.empty())
        return identifier;
    std::string quoted = quote;
    for (char c : identifier) {
        quoted += c;
        // A one-character quote inside the name is doubled, so it does not end the identifier:
        // with a backtick as the quote, a`b becomes `a``b`.
        if (quote.size() == 1 && c == quote[0])
            quoted += c;
    }
    return quoted + quote;
}

// Gathers what the driver says it can do into one word of QelOdbc bits, at the first call only,
// since each question is a driver call.
uint32_t OdbcConnection::CapabilityWord()
{
    if (capabilities_)
        return *capabilities_;
    uint32_t word = 0;
    if (HasFunction(dbc_, SQL_API_SQLTABLES))
        word |= QelOdbcListTables;
    if (HasFunction(dbc_, SQL_API_SQLCOLUMNS))
        word |= QelOdbcListColumns;
    if (GetInfoMask(dbc_, SQL_CREATE_TABLE) & SQL_CT_CREATE_TABLE)
        word |= QelOdbcCreateTable;
    if (GetInfoMask(dbc_, SQL_DROP_TABLE) & SQL_DT_DROP_TABLE)
        word |= QelOdbcDropTable;
    SQLUINTEGER alter = GetInfoMask(dbc_, SQL_ALTER_TABLE);
    const bool addColumn = (alter & (SQL_AT_ADD_COLUMN | SQL_AT_ADD_COLUMN_SINGLE)) != 0;
    if (addColumn)
        word |= QelOdbcAddColumn;
    if (alter & (SQL_AT_DROP_COLUMN | SQL_AT_DROP_COLUMN_DEFAULT | SQL_AT_DROP_COLUMN_CASCADE |
                 SQL_AT_DROP_COLUMN_RESTRICT))
        word |= QelOdbcDropColumn;
    // A column added together with a constraint (a unique one, for us).
    if (addColumn && (alter & (SQL_AT_ADD_CONSTRAINT | SQL_AT_ADD_TABLE_CONSTRAINT)))
        word |= QelOdbcAddUniqueColumn;
    // How freely SQLGetData may be used. Without these bits ODBC promises it only for unbound
    // columns after the last bound one, read in ascending order.
    SQLUINTEGER getData = GetInfoMask(dbc_, SQL_GETDATA_EXTENSIONS);
    if (getData & SQL_GD_ANY_COLUMN)
        word |= QelOdbcGetAnyColumn;
    if (getData & SQL_GD_BOUND)
        word |= QelOdbcGetBoundColumn;
    if (getData & SQL_GD_ANY_ORDER)
        word |= QelOdbcGetAnyOrder;
    if (GetInfoMask(dbc_, SQL_AGGREGATE_FUNCTIONS) & SQL_AF_COUNT)
        word |= QelOdbcCountRecords;
    capabilities_ = word;
    return word;
}

// Each scrollable kind takes four consecutive bits, the kind itself and then next, absolute and
// relative, so the shifts below depend on how the QelOdbc constants are laid out. Static with next
// and relative, but not absolute, sets the base bit times 1, 2 and 8.
uint32_t OdbcConnection::CursorCapabilityWord()
{
    if (cursorCapabilities_)
        return *cursorCapabilities_;
    uint32_t word = 0;
    SQLUINTEGER scroll = GetInfoMask(dbc_, SQL_SCROLL_OPTIONS);
    struct Kind {
        SQLUINTEGER option;      // SQL_SCROLL_OPTIONS bit
        SQLUSMALLINT attributes; // SQLGetInfo of its cursor attributes
        uint32_t base;           // its bit; next, absolute and relative follow
    };
    const Kind kinds[] = {
        {SQL_SO_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES1, QelOdbcStaticCursor},
        {SQL_SO_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES1, QelOdbcKeysetCursor},
        {SQL_SO_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, QelOdbcDynamicCursor},
    };
    for (const Kind &kind : kinds) {
        if (!(scroll & kind.option))
            continue;
        word |= kind.base;
        SQLUINTEGER attributes = GetInfoMask(dbc_, kind.attributes);
        if (attributes & SQL_CA1_NEXT)
            word |= kind.base << 1;
        if (attributes & SQL_CA1_ABSOLUTE)
            word |= kind.base << 2;
        if (attributes & SQL_CA1_RELATIVE)
            word |= kind.base << 3;
    }
    // A forward-only cursor can do no more than step on, so it has one movement bit and stays
    // outside the table above.
    if (scroll & SQL_SO_FORWARD_ONLY) {
        word |= QelOdbcForwardOnlyCursor;
        if (GetInfoMask(dbc_, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1) & SQL_CA1_NEXT)
            word |= QelOdbcForwardOnlyNext;
    }
    cursorCapabilities_ = word;
    return word;
}

// The list with one entry per name, made from AllTypes, which may hold a name several times with
// different type keys. The driver's order is kept.
const std::vector<OdbcTypeInfo> &OdbcConnection::Types()
{
    if (types_)
        return *types_;
    // Some drivers list a name twice (for two SQL types); the list names
    // each once, its first answer.
    std::vector<OdbcTypeInfo> listed;
    for (const OdbcTypeInfo &type : AllTypes()) {
        bool seen = false;
        for (const OdbcTypeInfo &known : listed)
            if (known.name == type.name)
                seen = true;
        if (!seen)
            listed.push_back(type);
    }
    types_ = std::move(listed);
    return *types_;
}

// Reads the driver's type list once. There is no error for the caller: if the statement or a read
// fails, the list holds the rows read until then, perhaps none.
const std::vector<OdbcTypeInfo> &OdbcConnection::AllTypes()
{
    if (allTypes_)
        return *allTypes_;
    std::vector<OdbcTypeInfo> types;
    std::string error;
    OdbcStatement statement = NewStatement(&error);
    if (statement && SQL_SUCCEEDED(SQLGetTypeInfo(statement.get(), SQL_ALL_TYPES))) {
        while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
            std::optional<std::string> name, dataType, size, caseSensitive, autoUnique, params;
            // The columns are read in ascending order because a driver without SQL_GD_ANY_ORDER
            // hands them out only so. They are the name, SQL type, size, creation parameters, case
            // sensitivity and auto-unique flag.
            if (!statement.GetText(1, &name, &error) || !statement.GetText(2, &dataType, &error) ||
                !statement.GetText(3, &size, &error) || !statement.GetText(6, &params, &error) ||
                !statement.GetText(8, &caseSensitive, &error) ||
                !statement.GetText(12, &autoUnique, &error))
                break;
            if (!name || !dataType)
                continue;
            OdbcTypeInfo type;
            type.name = *name;
            type.sqlType = int16_t(std::atoi(dataType->c_str()));
            type.createParams = params.value_or("");
            uint32_t code = OdbcTypeCode(type.sqlType);
            // A null size counts as 0. The clamp below also lifts negative sizes to 0, as their
            // sign bits would otherwise spill into the type code and the flags.
            long long length = size ? std::atoll(size->c_str()) : 0;
            // Sizes above what the info word holds are cut to its largest.
            type.info = uint32_t(std::clamp<long long>(length, 0, QelFieldSizeMask)) |
                        (code << QelFieldTypeShift);
            if (caseSensitive && std::atoi(caseSensitive->c_str()) == SQL_TRUE)
                type.info |= QelFieldCaseSensitive;
            if (autoUnique && std::atoi(autoUnique->c_str()) == SQL_TRUE)
                type.info |= QelFieldAutoUnique;
            // A row is a duplicate only if both the name and the info bits under
            // QelFieldOdbcTypeKeyMask agree; the same name with another key stays as an entry of
            // its own.
            bool seen = false;
            for (const OdbcTypeInfo &known : types)
                if (known.name == type.name &&
                    (known.info & QelFieldOdbcTypeKeyMask) == (type.info & QelFieldOdbcTypeKeyMask))
                    seen = true;
            if (!seen)
                types.push_back(type);
        }
    }
    allTypes_ = std::move(types);
    return *allTypes_;
}

// ---- Type codes ----------------------------------------------------------

// The codes of qel.h number the ODBC types from two bases: a positive SQL
// type (1 to 12, dates as their ODBC 2 numbers 9 to 11) from 0x40, a
// negative one (-1 to -11) from 0x80 by its magnitude.
constexpr int kPositiveTypeBase = QelTypeSqlChar - SQL_CHAR;
// SQL_LONGVARCHAR is -1, so the base lies one below its code, and subtracting a negative type
// counts up: -1 gives QelTypeSqlLongVarChar, -9 gives that plus 8.
constexpr int kNegativeTypeBase = QelTypeSqlLongVarChar + SQL_LONGVARCHAR;

// The ODBC 3 date, time and timestamp types (91 to 93) are first brought to 9 to 11, inside the
// positive range. Types outside both ranges, such as the intervals from 101 on, give 0.
uint32_t OdbcTypeCode(int sqlType)
{
    switch (sqlType) {
    case SQL_TYPE_DATE:
        sqlType = 9;
        break;
    case SQL_TYPE_TIME:
        sqlType = 10;
        break;
    case SQL_TYPE_TIMESTAMP:
        sqlType = 11;
        break;
    default:
        break;
    }
    if (sqlType >= 1 && sqlType <= 12)
        return uint32_t(kPositiveTypeBase + sqlType);
    if (sqlType <= -1 && sqlType >= -11)
        return uint32_t(kNegativeTypeBase - sqlType);
    return 0;
}

// The inverse of OdbcTypeCode, except that 9 to 11 come back as the ODBC 3 types: 91 goes in as 9
// and returns as 91, and a plain 9 returns as 91 too. A code outside both ranges gives 0, which is
// SQL_UNKNOWN_TYPE.
int SqlTypeOfCode(uint32_t code)
{
    if (code >= QelTypeSqlChar && code <= QelTypeSqlVarChar) {
        int type = int(code) - kPositiveTypeBase;
        if (type == 9)
            return SQL_TYPE_DATE;
        if (type == 10)
            return SQL_TYPE_TIME;
        if (type == 11)
            return SQL_TYPE_TIMESTAMP;
        return type;
    }
    if (code >= QelTypeSqlLongVarChar && code <= QelTypeSqlGuid)
        return kNegativeTypeBase - int(code);
    return 0;
}

} // namespace qelhost
