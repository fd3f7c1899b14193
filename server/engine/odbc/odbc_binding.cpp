// odbc_binding.cpp: parameters bound as text, statements run with them, and
// values read in the pages' character set.
#include "server/engine/odbc/odbc_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "server/common/request_deadline.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_text.h"

namespace qelhost {

// The columns of the table as a select list.
std::string SelectList(const std::vector<OdbcColumn> &columns)
{
    std::string list;
    for (const OdbcColumn &column : columns)
        list += (list.empty() ? "" : ", ") + column.select;
    return list;
}

// Reads column (1-based) of the current row, in the pages' character set.
bool ReadValue(const OdbcConnection &connection, OdbcStatement &statement, SQLUSMALLINT column,
               Value *value, std::string *error)
{
    if (!statement.GetText(column, value, error))
        return false;
    if (*value && connection.Utf8())
        *value = Utf8ToLatin1(**value);
    return true;
}

// Binds the parameters as text; the values must outlive the execution.
bool BindParams(SQLHSTMT statement, std::vector<Param> &params, std::vector<SQLLEN> *indicators,
                std::string *error)
{
    indicators->assign(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
        Param &param = params[i];
        SQLLEN &indicator = (*indicators)[i];
        SQLSMALLINT type = param.sqlType == 0 ? SQL_VARCHAR : param.sqlType;
        SQLULEN size = param.size;
        SQLSMALLINT digits = param.digits;
        if (IsTextCode(OdbcTypeCode(type)) || size == 0)
            size = std::max<SQLULEN>(param.text ? param.text->size() : 1, 1);
        if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
            if (param.size == 0)
                size = 38;
            if (param.text) {
                size_t point = param.text->find('.');
                SQLSMALLINT given =
                    point == std::string::npos ? 0 : SQLSMALLINT(param.text->size() - point - 1);
                digits = std::max(digits, given);
                size = std::max<SQLULEN>(size, param.text->size());
            }
        }
        if (param.binary && param.text) {
            // The hex digits become the bytes they stand for, bound as such.
            std::string bytes;
            bytes.reserve(param.text->size() / 2);
            for (size_t at = 0; at + 1 < param.text->size(); at += 2)
                bytes += char(std::stoi(param.text->substr(at, 2), nullptr, 16));
            *param.text = std::move(bytes);
            param.binary = false;
            param.bytes = true;
            size = std::max<SQLULEN>(param.text->size(), 1);
            digits = 0;
        }
        const SQLSMALLINT cType = param.bytes ? SQL_C_BINARY : SQL_C_CHAR;
        char *data = param.text ? const_cast<char *>(param.text->c_str()) : nullptr;
        indicator = param.text ? SQLLEN(param.text->size()) : SQL_NULL_DATA;
        SQLRETURN rc =
            SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, cType, type, size,
                             digits, data, indicator == SQL_NULL_DATA ? 0 : indicator, &indicator);
        if (!SQL_SUCCEEDED(rc)) {
            *error = Diagnostics(SQL_HANDLE_STMT, statement);
            return false;
        }
    }
    return true;
}

// Runs one statement with its parameters. The indicators live
// in *indicators until the caller is done with the statement.
bool Run(OdbcConnection &connection, OdbcStatement *statement, const std::string &sql,
         std::vector<Param> &params, std::vector<SQLLEN> *indicators, std::string *error)
{
    if (!*statement) {
        *statement = connection.NewStatement(error);
        if (!*statement)
            return false;
    }
    if (connection.Utf8())
        for (Param &param : params)
            if (param.text && !param.binary && !param.bytes)
                *param.text = Latin1ToUtf8(*param.text);
    if (!BindParams(statement->get(), params, indicators, error))
        return false;
    SQLRETURN rc;
    {
        SQLHSTMT handle = statement->get();
        CancelWhenEnded cancel([handle] { SQLCancel(handle); }); // the server is stopping
        // Run directly rather than prepared: psqlODBC prepares a named
        // statement for SQLPrepare, which costs a round trip to make and
        // one more to drop again.
        rc = SQLExecDirect(handle, (SQLCHAR *)sql.c_str(), SQLINTEGER(sql.size()));
    }
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        *error = Diagnostics(SQL_HANDLE_STMT, statement->get());
        return false;
    }
    // The warnings of a write, should it turn out to have stored less.
    error->clear();
    if (rc == SQL_SUCCESS_WITH_INFO)
        *error = Diagnostics(SQL_HANDLE_STMT, statement->get());
    return true;
}

// A write that stored fewer rows than it was given: a server may refuse a
// value with a warning only (Connector/ODBC reports MariaDB's strict
// "Data truncated" so), which must not pass as success.
bool NoRowsStored(std::string *error)
{
    if (error->empty())
        *error = "The database stored no record and gave no reason.";
    return true;
}

// A statement that is run once; its row count or its first value.
bool RunOnce(OdbcConnection &connection, const std::string &sql, std::vector<Param> params,
             SQLLEN *rows, Value *first, std::string *error, std::string *state)
{
    OdbcStatement statement;
    std::vector<SQLLEN> indicators;
    if (!Run(connection, &statement, sql, params, &indicators, error)) {
        if (state && statement)
            *state = SqlState(SQL_HANDLE_STMT, statement.get());
        return false;
    }
    if (rows) {
        *rows = 0;
        SQLRowCount(statement.get(), rows);
    }
    if (first) {
        first->reset();
        SQLRETURN rc = SQLFetch(statement.get());
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc)) {
            *error = Diagnostics(SQL_HANDLE_STMT, statement.get());
            return false;
        }
        if (!ReadValue(connection, statement, 1, first, error))
            return false;
    }
    return true;
}

} // namespace qelhost
