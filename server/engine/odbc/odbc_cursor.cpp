// odbc_cursor.cpp: searches, the cursor of a handle and paging through the
// selection (OFFSET and windows where the data source has them).
#include "server/engine/odbc/odbc_table.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "server/engine/criteria.h"
#include "server/engine/odbc/odbc_backend.h"

namespace qelhost {

// ---- Searches and movement -----------------------------------------------

uint32_t OdbcBackend::ClearSearch(uint32_t handle)
{
    QEL_FIND_OPEN(table, handle);
    table->where.clear();
    table->params.clear();
    table->order = table->idColumn >= 0 ? table->columns[size_t(table->idColumn)].quoted : "";
    table->position = OdbcTable::BeforeFirst;
    table->Changed();
    return 0;
}

uint32_t OdbcBackend::Search(uint32_t handle, const std::string &criteria)
{
    QEL_FIND_OPEN(table, handle);
    // The resolver names columns by their index; the builder and the order
    // turn them into quoted identifiers, so nothing of the text becomes SQL.
    FieldResolver resolve = [table](const std::string &name, CriteriaField *field) {
        int index = table->Resolve(name);
        if (index < 0)
            return false;
        field->column = std::to_string(index);
        field->info = table->columns[size_t(index)].info;
        return true;
    };
    std::vector<Param> params;
    const OdbcDialect &dialect = connection_->Dialect();
    ComparisonBuilder build = [table, &params,
                               &dialect](const CriteriaField &field, const std::string &op,
                                         const std::string &value, std::vector<SqlValue> *,
                                         std::string *error) -> std::string {
        const size_t index = size_t(std::stoul(field.column));
        const OdbcColumn &column = table->columns[index];
        const uint32_t code = CodeOf(column.info);
        if (op == "contains" || op == "beginswith" || op == "endswith") {
            if (!IsTextCode(code)) {
                *error = "The comparison " + op + " needs a text field, and " + column.name +
                         " is not one";
                return "";
            }
            std::string pattern = EscapeLike(value);
            pattern = op == "contains"     ? "%" + pattern + "%"
                      : op == "beginswith" ? pattern + "%"
                                           : "%" + pattern;
            Param param = table->ParamFor(index, pattern);
            param.binary = false;
            param.sqlType = SQL_VARCHAR;
            param.size = uint32_t(pattern.size());
            params.push_back(param);
            const std::string matched =
                column.binary   ? column.select
                : column.asText ? "CAST(" + column.quoted + " AS " + dialect.textCast + ")"
                                : column.quoted;
            return matched + " LIKE ? ESCAPE '!'";
        }
        Param param = table->ParamFor(index, value);
        if (IsBitCode(code)) {
            bool truth = false;
            if (!ReadBoolean(Trimmed(value), &truth)) {
                *error = "The value for the field " + column.name + " is neither true nor false";
                return "";
            }
            param.text = truth ? "1" : "0";
        } else if (IsNumericCode(code)) {
            // A number in exponent form too: exactly where it can be
            // written out, else (1e300) as a double.
            const std::string trimmed = Trimmed(value);
            std::string number;
            bool beyond = false; // a double past what decimal digits are written for
            if (!CanonicalDecimal(WithoutExponent(trimmed), &number).empty()) {
                char *end = nullptr;
                const double d = std::strtod(trimmed.c_str(), &end);
                if (trimmed.empty() || end != trimmed.c_str() + trimmed.size() ||
                    !std::isfinite(d)) {
                    *error = "The value for the field " + column.name + " is not a number";
                    return "";
                }
                number = DoubleToShortestText(d);
                beyond = true;
            }
            param.text = number;
            // Whole numbers compare as BIGINT and others as DOUBLE against
            // the integer types, so no value is cut to the column's type.
            if (IsIntegerCode(code)) {
                param.sqlType =
                    number.find_first_of(".eE") == std::string::npos && number.size() <= 18
                        ? SQL_BIGINT
                        : SQL_DOUBLE;
                param.size = 0;
            }
            if (beyond) { // the server is told it is a double, not the column's type
                params.push_back(param);
                return column.quoted + " " + op + " " + dialect.doubleMark;
            }
        }
        params.push_back(param);
        return column.quoted + " " + op + " " + column.mark;
    };
    ParsedCriteria parsed = ParseCriteria(criteria, resolve, false, build);
    if (parsed.status != 0)
        return Fail(handle, parsed.status, parsed.error);
    std::string order;
    for (const OrderTerm &term : parsed.order)
        order += (order.empty() ? "" : ", ") +
                 table->columns[size_t(std::stoul(term.column))].quoted +
                 (term.descending ? " DESC" : "");
    if (table->idColumn >= 0)
        order += (order.empty() ? "" : ", ") + table->columns[size_t(table->idColumn)].quoted;
    // The selection is counted here, so that a statement the data source
    // refuses (a value it cannot take, a text too complex for it) fails the
    // search itself instead of showing later as no records.
    int64_t found = 0;
    if (table->Exists()) {
        Value value;
        std::string error;
        std::string sql = CountSql(
            *connection_, table->quoted + (parsed.where.empty() ? "" : " WHERE " + parsed.where));
        // With the tables from the catalog cache this may be the call's
        // first statement: run again on a new connection when it is gone.
        if (!RunOnce(*connection_, sql, params, nullptr, &value, &error) &&
            !(Revive() && RunOnce(*connection_, sql, params, nullptr, &value, &error)))
            return Fail(handle, QelStatusFailed, "The search could not be run: " + error);
        found = std::strtoll(value.value_or("0").c_str(), nullptr, 10);
    }
    table->where = parsed.where;
    table->params = std::move(params);
    table->order = order;
    table->position = OdbcTable::BeforeFirst;
    table->Changed();
    table->count = found;
    return 0;
}

uint32_t OdbcBackend::CountSearchResults(uint32_t handle, uint32_t *count)
{
    QEL_FIND_OPEN(table, handle);
    *count = 0;
    if (!table->Exists())
        return 0;
    if (table->count < 0) {
        Value value;
        std::string error;
        std::string sql = CountSql(
            *connection_, table->quoted + (table->where.empty() ? "" : " WHERE " + table->where));
        if (!RunOnce(*connection_, sql, table->params, nullptr, &value, &error) &&
            !(Revive() && RunOnce(*connection_, sql, table->params, nullptr, &value, &error)))
            return Fail(handle, QelStatusFailed,
                        "The records found could not be counted: " + error);
        table->count = std::strtoll(value.value_or("0").c_str(), nullptr, 10);
    }
    *count = CappedCount(table->count);
    return 0;
}

// A count in the form of the server's dialect (one round trip).
std::string CountSql(OdbcConnection &connection, const std::string &from)
{
    return Fill(connection.Dialect().countForm, from);
}

std::string SelectionSql(const OdbcTable &table)
{
    std::string sql = "SELECT " + SelectList(table.columns) + " FROM " + table.quoted;
    if (!table.where.empty())
        sql += " WHERE " + table.where;
    if (!table.order.empty())
        sql += " ORDER BY " + table.order;
    return sql;
}

// Opens the selection's statement as a forward-only cursor, read as rows arrive.
// skip > 0 starts at that place, the rows before it passed over by the
// data source (OFFSET) where it has a way to, else returns false with
// *error empty so that the caller reads its way there.
// limit > 0 (with skip) reads that many rows at most: the planner then
// takes the way that finds the first rows soon (an index in the order)
// rather than the whole selection's.
bool OpenSelection(OdbcConnection &connection, OdbcTable *table, OdbcStatement *statement,
                   std::string *error, int64_t skip, int64_t limit)
{
    if (!*statement) {
        *statement = connection.NewStatement(error);
        if (!*statement)
            return false;
    }
    SQLSetStmtAttr(statement->get(), SQL_ATTR_CURSOR_TYPE,
                   reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(statement->get(), SQL_ATTR_CONCURRENCY,
                   reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
    std::vector<SQLLEN> indicators;
    std::vector<Param> params = table->params;
    std::string sql = SelectionSql(*table);
    if (skip > 0 || limit > 0) {
        // The place is a number of the host's, never text of a request.
        const OdbcDialect &dialect = connection.Dialect();
        if (!dialect.offset) {
            error->clear();
            return false;
        }
        const std::string rows = limit > 0         ? std::to_string(limit)
                                 : dialect.noLimit ? std::string(dialect.noLimit)
                                                   : std::string();
        const std::string place =
            (rows.empty() ? std::string() : " LIMIT " + rows) + " OFFSET " + std::to_string(skip);
        bool converted = false;
        std::string plain;
        for (const OdbcColumn &column : table->columns) {
            converted = converted || column.select != column.quoted;
            plain += (plain.empty() ? "" : ", ") + column.quoted;
        }
        if (dialect.windowedOffset && skip > 0 && converted) {
            // The rows passed over are not converted to text (a cast for
            // each of them costs as much as the passing over): the window
            // is converted outside, in the same order.
            sql = "SELECT " + SelectList(table->columns) + " FROM (SELECT " + plain + " FROM " +
                  table->quoted + (table->where.empty() ? "" : " WHERE " + table->where) +
                  (table->order.empty() ? "" : " ORDER BY " + table->order) + place +
                  ") AS qel_window" + (table->order.empty() ? "" : " ORDER BY " + table->order);
        } else {
            sql += place;
        }
        // A window no longer than one fetch of psqlODBC's cursor (a page)
        // is read whole in one round trip: psqlODBC keeps its cursor from a
        // statement that does not begin with SELECT.
        if (dialect.windowedOffset && limit > 0 && limit <= kDirectRows)
            sql = "/* a window of rows */ " + sql;
    }
    // Parameters are copied into the statement at execution (bound as
    // text with their lengths), so the locals may go afterwards.
    if (!Run(connection, statement, sql, params, &indicators, error))
        return false;
    SQLFreeStmt(statement->get(), SQL_RESET_PARAMS);
    return true;
}

bool OdbcBackend::FetchCurrent(OdbcTable *table, std::vector<Value> *row, std::string *error)
{
    row->assign(table->columns.size(), Value());
    for (size_t i = 0; i < row->size(); ++i)
        if (!ReadValue(*connection_, table->live, SQLUSMALLINT(i + 1), &(*row)[i], error))
            return false;
    return true;
}

// Makes the record at the place target (0 the first) current. Returns 0,
// 'MEOF' or 'MBOF' (the cursor then left as it was, or beside the end when
// clearOnFailure), or 'MFld' with the error set.
uint32_t OdbcBackend::StepTo(OdbcTable *table, int64_t target, bool clearOnFailure)
{
    std::string error;
    if (target < 0) {
        if (clearOnFailure)
            table->position = OdbcTable::BeforeFirst;
        return QelStatusBeginOfFile;
    }
    if (!table->Exists() || table->columns.empty()) {
        if (clearOnFailure)
            table->position = OdbcTable::AfterLast;
        return QelStatusEndOfFile;
    }
    // Far places (a jump, a page further on, the place after a write) are
    // reached by the data source's OFFSET, near ones by reading on. A
    // statement opened at a place reads a window of rows, each next window
    // twice as long, so that a walk onwards costs few statements.
    // A statement opened at a new place (not where the last window ended)
    // starts again with a window of a page or so.
    constexpr int64_t kReadOnUpTo = 64;
    bool continuing = false;
    while (true) {
        int64_t skipped = 0;
        if (!table->liveOpen || table->liveOrdinal > target ||
            (table->liveOrdinal == target && table->ordinal != target) ||
            target - table->liveOrdinal > kReadOnUpTo) {
            table->CloseLive();
            if (!continuing)
                table->window = kDirectRows;
            skipped = target;
            bool windowed = true;
            if (!OpenSelection(*connection_, table, &table->live, &error, skipped, table->window) &&
                !(!error.empty() && Revive() &&
                  OpenSelection(*connection_, table, &table->live, &error, skipped,
                                table->window))) {
                if (!error.empty()) {
                    table->CloseLive();
                    SetError(0, "The records could not be read: " + error);
                    return QelStatusFailed;
                }
                // No OFFSET here: the whole selection, read up to the place.
                skipped = 0;
                windowed = false;
                if (!OpenSelection(*connection_, table, &table->live, &error)) {
                    table->CloseLive();
                    SetError(0, "The records could not be read: " + error);
                    return QelStatusFailed;
                }
            }
            table->liveOpen = true;
            table->liveOrdinal = skipped - 1;
            if (windowed) {
                table->liveEnd = skipped + table->window;
                table->window = std::min<int64_t>(table->window * 2, int64_t(1) << 30);
            }
        }
        if (table->liveOrdinal == target && table->ordinal == target &&
            table->position == OdbcTable::OnRecord)
            return 0;
        bool windowEnded = false;
        while (table->liveOrdinal < target) {
            SQLRETURN rc = SQLFetch(table->live.get());
            if (rc == SQL_NO_DATA && table->liveEnd >= 0 &&
                table->liveOrdinal + 1 == table->liveEnd) {
                windowEnded = true; // the window, not the selection, has ended
                break;
            }
            if (rc == SQL_NO_DATA) {
                // The whole selection has been seen: its size is known now
                // (not when the first row past an OFFSET was missing).
                if (skipped == 0 || table->liveOrdinal >= skipped)
                    table->count = table->liveOrdinal + 1;
                table->CloseLive();
                if (clearOnFailure)
                    table->position = OdbcTable::AfterLast;
                return QelStatusEndOfFile;
            }
            if (!SQL_SUCCEEDED(rc)) {
                error = Diagnostics(SQL_HANDLE_STMT, table->live.get());
                table->CloseLive();
                SetError(0, "The records could not be read: " + error);
                return QelStatusFailed;
            }
            ++table->liveOrdinal;
        }
        if (!windowEnded)
            break;
        table->CloseLive(); // and on from the window's end
        continuing = true;
    }
    std::vector<Value> row;
    if (!FetchCurrent(table, &row, &error)) {
        table->CloseLive();
        SetError(0, "The records could not be read: " + error);
        return QelStatusFailed;
    }
    table->current = std::move(row);
    table->ordinal = target;
    table->position = OdbcTable::OnRecord;
    return 0;
}

// Finds the place of a current record whose place is not known (one just
// added, or reached by its ID) by reading the selection up to it.
bool OdbcBackend::Locate(OdbcTable *table, std::string *error)
{
    if (table->ordinal >= 0 || table->idColumn < 0 || table->position != OdbcTable::OnRecord)
        return table->ordinal >= 0;
    const Value id = table->current[size_t(table->idColumn)];
    table->CloseLive();
    if (!OpenSelection(*connection_, table, &table->live, error))
        return false;
    table->liveOpen = true;
    table->liveOrdinal = -1;
    while (true) {
        SQLRETURN rc = SQLFetch(table->live.get());
        if (!SQL_SUCCEEDED(rc)) {
            table->CloseLive();
            return false;
        }
        ++table->liveOrdinal;
        Value value;
        if (!ReadValue(*connection_, table->live, SQLUSMALLINT(table->idColumn + 1), &value,
                       error)) {
            table->CloseLive();
            return false;
        }
        if (value == id) {
            table->ordinal = table->liveOrdinal;
            return true;
        }
    }
}

// A move's outcome: a failed step keeps the step's error; any other miss reports
// missStatus with missText.
uint32_t OdbcBackend::EndMove(uint32_t handle, uint32_t status, uint32_t missStatus,
                              const char *missText)
{
    if (status == QelStatusFailed)
        return Fail(handle, status, lastError_);
    if (status != 0)
        return Fail(handle, missStatus, missText);
    return 0;
}

#define QEL_MOVE_START(handle)    \
    QEL_FIND_OPEN(table, handle); \
    table->newRecord = false;     \
    table->pending.clear();       \
    std::string error;

uint32_t OdbcBackend::MoveToFirstRecord(uint32_t handle)
{
    QEL_MOVE_START(handle);
    uint32_t status = StepTo(table, 0, false);
    return EndMove(handle, status, QelStatusEndOfFile, "No records were found.");
}

uint32_t OdbcBackend::MoveToLastRecord(uint32_t handle)
{
    QEL_MOVE_START(handle);
    uint32_t count = 0;
    if (CountSearchResults(handle, &count) != 0)
        return QelStatusFailed;
    if (count == 0)
        return Fail(handle, QelStatusBeginOfFile, "No records were found.");
    uint32_t status = StepTo(table, int64_t(count) - 1, false);
    return EndMove(handle, status, QelStatusBeginOfFile, "No records were found.");
}

uint32_t OdbcBackend::MoveToPreviousRecord(uint32_t handle)
{
    return MoveBy(handle, -1, false, "There is no record before the current one.");
}

uint32_t OdbcBackend::MoveToNextRecord(uint32_t handle)
{
    return MoveBy(handle, 1, false, "There is no record after the current one.");
}

uint32_t OdbcBackend::JumpRecords(uint32_t handle, int32_t count)
{
    if (count == 0) {
        QEL_MOVE_START(handle);
        if (table->position == OdbcTable::OnRecord)
            return 0;
        return Fail(handle, QelStatusEndOfFile, "There is no current record.");
    }
    return MoveBy(handle, count, true, "The jump went past the records found.");
}

// In a gap the ordinal is the place of the record after it, so one step on
// reaches that record and one step back the record before it. A move that
// leaves the records found reports 'MBOF' or 'MEOF' by its direction with
// missText; a jump reports what StepTo met and leaves the cursor beside
// the end it went past.
uint32_t OdbcBackend::MoveBy(uint32_t handle, int32_t count, bool jump, const char *missText)
{
    QEL_MOVE_START(handle);
    assert(count != 0);
    const uint32_t past = count > 0 ? QelStatusEndOfFile : QelStatusBeginOfFile;
    int64_t target;
    switch (table->position) {
    case OdbcTable::OnRecord:
        if (!Locate(table, &error))
            return Fail(handle, jump ? uint32_t(QelStatusEndOfFile) : past,
                        "The current record is not among the records found.");
        target = table->ordinal + count;
        break;
    case OdbcTable::InGap:
        target = count > 0 ? table->ordinal + count - 1 : table->ordinal + count;
        break;
    case OdbcTable::BeforeFirst:
        if (count < 0)
            return Fail(handle, past, missText);
        target = count - 1;
        break;
    default: {
        if (count > 0)
            return Fail(handle, past, missText);
        uint32_t total = 0;
        if (CountSearchResults(handle, &total) != 0)
            return QelStatusFailed;
        target = int64_t(total) + count;
    }
    }
    const uint32_t status = StepTo(table, target, jump);
    return EndMove(handle, status, jump ? status : past, missText);
}

uint32_t OdbcBackend::MoveToRecord(uint32_t handle, const std::string &id)
{
    QEL_MOVE_START(handle);
    if (!table->Exists() || table->idColumn < 0)
        return Fail(handle, QelStatusNotFound,
                    "No record with the ID " + id + " is among the records found.");
    FormValue form;
    form.text = id;
    Value idText;
    std::string why;
    if (!ToColumnText(form, table->columns[size_t(table->idColumn)], &idText, &why) || !idText)
        return Fail(handle, QelStatusNotFound,
                    "No record with the ID " + id + " is among the records found.");
    uint32_t status = ReadRecordById(table, idText, true);
    if (status == QelStatusNotFound)
        return Fail(handle, QelStatusNotFound,
                    "No record with the ID " + id + " is among the records found.");
    if (status != 0)
        return Fail(handle, status, "The record could not be read.");
    return 0;
}

} // namespace qelhost
