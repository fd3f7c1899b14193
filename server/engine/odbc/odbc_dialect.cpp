// odbc_dialect.cpp: the entries of the servers the backend knows (see
// odbc_dialect.h); any other server gets the general entry, the defaults.
#include "server/engine/odbc/odbc_dialect.h"

namespace qelhost {
namespace {

// PostgreSQL through psqlODBC. psqlODBC runs a statement that begins with
// SELECT through a cursor of its own (two more round trips), so a count is
// a VALUES row. The fingerprint: the row versions of the table's catalog
// rows (a table dropped and made again has a new oid), NULL when there is
// no such table.
OdbcDialect Postgres()
{
    OdbcDialect d;
    d.name = "PostgreSQL";
    d.sessionTimeout = "SET statement_timeout = $";
    d.encodingQuery = "SHOW client_encoding";
    d.countForm = "VALUES ((SELECT COUNT(*) FROM $))";
    d.offset = true;
    d.windowedOffset = true;
    d.rowAddress = "ctid";
    d.rowAddressSelect = "CAST(ctid AS VARCHAR)";
    d.rowAddressMark = "CAST(? AS tid)";
    d.rowAddressText = true;
    d.returning = true;
    d.lastIdQuery = nullptr;
    d.castsTypedText = true;
    d.counterClause = "";
    d.counterType = "serial";
    d.bigCounterType = "bigserial";
    d.importBatch = 5000;
    d.importArrays = true;
    d.exportInParts = true;
    d.wideExport = true;
    d.numberedColumnsQuery =
        "SELECT attname, CASE WHEN attgenerated <> '' THEN 'computed' ELSE 'counter' END "
        "FROM pg_attribute WHERE attrelid = CAST(? AS regclass) AND attnum > 0 AND NOT "
        "attisdropped AND (attidentity <> '' OR attgenerated <> '')";
    d.numberedByQuotedName = true;
    d.fingerprintQuery =
        "VALUES ((SELECT CAST(c.oid AS text) || ':' || CAST(c.xmin AS text) || ':' || "
        "(SELECT COALESCE(string_agg(CAST(a.xmin AS text), ',' ORDER BY a.attnum), '') "
        "FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0) || ':' || "
        "(SELECT COALESCE(string_agg(CAST(d.oid AS text) || '.' || CAST(d.xmin AS text), ',' "
        "ORDER BY d.oid), '') FROM pg_attrdef d WHERE d.adrelid = c.oid) || ':' || "
        "(SELECT COALESCE(string_agg(CAST(i.indexrelid AS text) || '.' || CAST(i.xmin AS text), "
        "',' ORDER BY i.indexrelid), '') FROM pg_index i WHERE i.indrelid = c.oid) "
        "FROM pg_class c WHERE c.oid = to_regclass(CAST(? AS text))))";
    d.keysQuery = "SELECT c.relname, ix.indisunique, ix.indisprimary, a.attname FROM pg_index ix "
                  "JOIN pg_class c ON c.oid = ix.indexrelid "
                  "CROSS JOIN LATERAL unnest(ix.indkey) WITH ORDINALITY AS k(attnum, ord) "
                  "JOIN pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum "
                  "WHERE ix.indrelid = CAST(? AS regclass) ORDER BY c.relname, k.ord";
    // What the pages' criteria and column defaults say suffices: spared.
    d.columnAttributes = false;
    return d;
}

// MariaDB and MySQL through Connector/ODBC. Its type list says
// AUTO_UNIQUE_VALUE of every integer type (any may be AUTO_INCREMENT), so
// counters come from the columns' EXTRA. It sends binary values raw, so
// they are read as hex digits; an OFFSET needs a LIMIT.
OdbcDialect MariaDb()
{
    OdbcDialect d;
    d.name = "MariaDB";
    d.encodingQuery = "SELECT @@character_set_results";
    d.currentCatalogOnly = true;
    d.textCast = "CHAR";
    d.binarySelect = "LOWER(HEX($))";
    d.bitSelect = "CAST($ AS UNSIGNED)"; // else sent as the raw byte
    d.wideExport = true;                 // a large export streams on a connection of its own
    d.offset = true;
    d.noLimit = "18446744073709551615";
    d.doubleMark = "CAST(? AS DOUBLE)";
    d.blockFetch = false;
    d.insertDefaults = " () VALUES ()";
    d.lastIdQuery = "SELECT LAST_INSERT_ID()";
    d.counterClause = " AUTO_INCREMENT";
    d.typeListNumbers = false;
    d.importBatch = 0;
    // enum, set and json (a longtext that must be valid JSON) have no
    // empty value: an empty one is none.
    // The definition itself, read in one round trip: columns, indexes and
    // checks (json), in lists long enough for any table.
    d.sessionSetup = "SET SESSION group_concat_max_len = 16777216";
    d.fingerprintQuery =
        "SELECT CONCAT((SELECT GROUP_CONCAT(CONCAT_WS(':', COLUMN_NAME, COLUMN_TYPE, "
        "IFNULL(COLUMN_DEFAULT, '~'), EXTRA, IS_NULLABLE, IFNULL(CHARACTER_SET_NAME, '~')) "
        "ORDER BY ORDINAL_POSITION SEPARATOR ',') FROM information_schema.COLUMNS WHERE "
        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?), '|', IFNULL((SELECT "
        "GROUP_CONCAT(CONCAT_WS(':', INDEX_NAME, COLUMN_NAME, NON_UNIQUE, SEQ_IN_INDEX) ORDER BY "
        "INDEX_NAME, SEQ_IN_INDEX SEPARATOR ',') FROM information_schema.STATISTICS WHERE "
        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?), ''), '|', IFNULL((SELECT "
        "GROUP_CONCAT(CONCAT_WS(':', CONSTRAINT_NAME, CHECK_CLAUSE) ORDER BY CONSTRAINT_NAME "
        "SEPARATOR ',') FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
        "DATABASE() AND TABLE_NAME = ?), ''))";
    d.fingerprintByName = true;
    d.numberedColumnsQuery =
        "SELECT COLUMN_NAME, CASE WHEN EXTRA LIKE '%auto_increment%' THEN 'counter' "
        "WHEN EXTRA LIKE '%GENERATED%' THEN 'computed' ELSE 'typed' END "
        "FROM information_schema.COLUMNS c WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
        "AND (EXTRA LIKE '%auto_increment%' OR EXTRA LIKE '%GENERATED%' OR DATA_TYPE IN ('enum', "
        "'set') OR EXISTS (SELECT 1 FROM information_schema.CHECK_CONSTRAINTS k WHERE "
        "k.CONSTRAINT_SCHEMA = c.TABLE_SCHEMA AND k.TABLE_NAME = c.TABLE_NAME AND "
        "k.CHECK_CLAUSE LIKE CONCAT('%json_valid(`', c.COLUMN_NAME, '`)%')))";
    return d;
}

// SQLite through its ODBC driver: a file, always UTF-8. An INTEGER PRIMARY
// KEY alone is the row id, which SQLite numbers itself.
OdbcDialect Sqlite()
{
    OdbcDialect d;
    d.name = "SQLite";
    d.hasServer = false;
    d.alwaysUtf8 = true;
    d.binarySelect = "LOWER(HEX($))";
    d.offset = true;
    d.noLimit = "-1";
    d.doubleMark = "CAST(? AS REAL)";
    // Its driver writes a double in 15 digits, which often do not read back
    // as the same number; 17 do but for the last digit of some extremes
    // (SQLite's printf rounds there).
    d.floatSelect = "CASE WHEN $ IS NULL THEN NULL ELSE printf('%!.17g', $) END";
    d.rowAddress = "rowid";
    d.rowAddressSelect = "rowid";
    d.lastIdQuery = "SELECT $ FROM @ WHERE rowid = last_insert_rowid()";
    d.counterClause = "";
    d.importBatch = 0;
    d.numberedColumnsQuery =
        "SELECT name, 'counter' FROM pragma_table_info(?) WHERE pk = 1 AND upper(type) = "
        "'INTEGER' AND (SELECT COUNT(*) FROM pragma_table_info(?) WHERE pk > 0) = 1 "
        "UNION ALL SELECT name, 'computed' FROM pragma_table_xinfo(?) WHERE hidden IN (2, 3)";
    return d;
}

} // namespace

const OdbcDialect &DialectFor(const std::string &dbmsName)
{
    static const OdbcDialect kDialects[] = {Postgres(), MariaDb(), Sqlite()};
    static const OdbcDialect kGeneral;
    for (const OdbcDialect &dialect : kDialects)
        if (dbmsName == dialect.name)
            return dialect;
    // MySQL's driver says "MySQL"; it speaks as MariaDB does here.
    if (dbmsName == "MySQL")
        return kDialects[1];
    return kGeneral;
}

std::string Fill(const char *form, const std::string &value, const std::string &other)
{
    std::string text;
    for (const char *c = form; *c; ++c) {
        if (*c == '$')
            text += value;
        else if (*c == '@')
            text += other;
        else
            text += *c;
    }
    return text;
}

} // namespace qelhost
