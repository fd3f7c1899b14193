// odbc_records.cpp: counting, reading, adding, storing and deleting records,
// and the values of the current one.
#include "server/engine/odbc/odbc_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "server/engine/odbc/odbc_backend.h"

namespace qelhost {

// ---- Records and values --------------------------------------------------

std::string InsertSql(const OdbcDialect &dialect, const std::string &quoted,
                      const std::string &names, const std::string &marks)
{
    // No separator is put between the table and insertDefaults, so the dialect's text has to begin
    // with its own space. AddRecord gets here when no field was set.
    if (names.empty())
        return "INSERT INTO " + quoted + dialect.insertDefaults;
    return "INSERT INTO " + quoted + " (" + names + ") VALUES (" + marks + ")";
}

// Counts the whole table, not the selection, and leaves the cursor and the cached count alone. A
// table that does not exist yet counts as 0 records, not as a failure.
uint32_t OdbcBackend::CountRecords(uint32_t handle, uint32_t *count)
{
    QEL_FIND_OPEN(table, handle);
    *count = 0;
    if (!table->Exists())
        return 0;
    Value value;
    std::string error;
    const std::string sql = CountSql(*connection_, table->quoted);
    // A count changes nothing, so it may run again after Revive. connection_ is dereferenced anew
    // for the second run, as Revive may have put another connection there.
    if (!RunOnce(*connection_, sql, {}, nullptr, &value, &error) &&
        !(Revive() && RunOnce(*connection_, sql, {}, nullptr, &value, &error)))
        return Fail(handle, QelStatusFailed, "The records could not be counted: " + error);
    *count = CappedCount(std::strtoll(value.value_or("0").c_str(), nullptr, 10));
    return 0;
}

// Nothing is sent to the data source yet: SetFieldValue gathers the values and AddRecord inserts
// them. Until then GetFieldValue reads a field not set as NULL.
uint32_t OdbcBackend::NewRecord(uint32_t handle)
{
    QEL_FIND_OPEN(table, handle);
    table->newRecord = true;
    // Values set for the current record but never stored must not end up in the new one.
    table->pending.clear();
    return 0;
}

// Reads the record with the ID (of the selection, or of the whole table)
// and makes it current, its place not known yet.
uint32_t OdbcBackend::ReadRecordById(OdbcTable *table, const Value &id, bool withSelection)
{
    // The caller must have made sure that idColumn is not -1; it is used as an index unchecked.
    const OdbcColumn &idColumn = table->columns[size_t(table->idColumn)];
    std::string sql = "SELECT " + SelectList(table->columns) + " FROM " + table->quoted + " WHERE ";
    std::vector<Param> params;
    // The parentheses keep a selection such as a = 1 OR b = 2 whole, since AND binds tighter than
    // OR. Its parameters go in first and the ID last, in the order of their marks in the text.
    if (withSelection && !table->where.empty()) {
        sql += "(" + table->where + ") AND ";
        params = table->params;
    }
    sql += idColumn.quoted + " = " + idColumn.mark;
    params.push_back(table->ParamFor(size_t(table->idColumn), id));
    OdbcStatement statement;
    std::vector<SQLLEN> indicators;
    std::string error;
    std::vector<Param> again = params; // Run converts the texts it binds
    if (!Run(*connection_, &statement, sql, params, &indicators, &error)) {
        // Perhaps the call's first statement: once more on a new connection.
        statement = OdbcStatement();
        // The second run binds the untouched copy, because the first may have rewritten params
        // while binding.
        if (!Revive() || !Run(*connection_, &statement, sql, again, &indicators, &error))
            return QelStatusFailed;
    }
    SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA)
        return QelStatusNotFound;
    if (!SQL_SUCCEEDED(rc))
        return QelStatusFailed;
    // The values are gathered in a local row, and the table's record and cursor are replaced below
    // only once every column has been read. A failure on the way therefore returns before that.
    // ODBC numbers result columns from 1, hence i + 1.
    std::vector<Value> row(table->columns.size());
    for (size_t i = 0; i < row.size(); ++i)
        if (!ReadValue(*connection_, statement, SQLUSMALLINT(i + 1), &row[i], &error))
            return QelStatusFailed;
    table->CloseLive();
    table->current = std::move(row);
    table->position = OdbcTable::OnRecord;
    table->ordinal = -1;
    return 0;
}

// Inserts the pending values, then finds the new record's ID and reads the record back through
// ReadRecordById. Once the INSERT has succeeded the call reports success, even when the reading
// back does not work.
uint32_t OdbcBackend::AddRecord(uint32_t handle)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    if (!table->newRecord)
        return Fail(handle, QelStatusFailed, "No new record has been started.");
    if (!table->readOnly.empty())
        return Fail(handle, QelStatusNotAllowed, table->readOnly);
    if (!table->Exists() || table->columns.empty())
        return Fail(handle, QelStatusFailed,
                    "The database " + table->name +
                        " has no fields; add a field before adding records.");
    // This closes the live cursor before another statement runs on the connection, and forgets the
    // count. Both happen even if the INSERT then fails.
    table->Changed();
    std::string names, marks;
    std::vector<Param> params;
    // Names, marks and parameters grow in one loop, so they stay in step. With columns 0 and 2
    // set, the names are those two quoted, the marks are ?, ? by default, and two parameters
    // follow. A column not set is left out rather than sent as NULL, so the data source can apply
    // its default.
    for (const auto &entry : table->pending) {
        names += (names.empty() ? "" : ", ") + table->columns[entry.first].quoted;
        marks += (marks.empty() ? "" : ", ") + table->columns[entry.first].mark;
        params.push_back(table->ParamFor(entry.first, entry.second.text));
    }
    const OdbcDialect &dialect = connection_->Dialect();
    std::string sql = InsertSql(dialect, table->quoted, names, marks);
    // An ID set to NULL counts as given too; id then stays empty below and the reading back is
    // skipped.
    const bool idGiven = table->idColumn >= 0 && table->pending.count(size_t(table->idColumn));
    const bool returning = dialect.returning && table->idColumn >= 0 && !idGiven;
    if (returning)
        sql += " RETURNING " + table->columns[size_t(table->idColumn)].quoted;
    std::string error, state;
    Value returned;
    SQLLEN rows = 1;
    // With RETURNING no row count is asked for, so rows keeps its initial 1 and the check for zero
    // rows applies only to the plain INSERT.
    if (!RunOnce(*connection_, sql, params, returning ? nullptr : &rows,
                 returning ? &returned : nullptr, &error, &state) ||
        (rows == 0 && NoRowsStored(&error))) {
        if (IsUniqueViolation(state, error))
            return Fail(handle, QelStatusNotUnique,
                        "A value for a unique field is already in use: " + error);
        return Fail(handle, QelStatusFailed, "The record could not be added: " + error);
    }
    // What is known without reading back: the texts sent, and NULL for every column not set. It
    // has to be built before pending is cleared.
    std::vector<Value> row(table->columns.size());
    for (const auto &entry : table->pending)
        row[entry.first] = entry.second.text;
    // Cleared only after success: a failed INSERT leaves the new record and its values in place,
    // so the caller can correct a field and add again.
    table->newRecord = false;
    table->pending.clear();
    // The new record becomes current, read back with what the data source gave it.
    if (table->idColumn >= 0) {
        // The ID comes from the value given, from RETURNING, or from the dialect's query for the
        // last ID. That query is asked only for an auto-unique column, and a failed one leaves id
        // empty.
        Value id;
        if (idGiven)
            id = row[size_t(table->idColumn)];
        else if (returning)
            id = returned;
        else if (dialect.lastIdQuery &&
                 (table->columns[size_t(table->idColumn)].info & QelFieldAutoUnique) &&
                 !RunOnce(*connection_,
                          Fill(dialect.lastIdQuery, table->columns[size_t(table->idColumn)].quoted,
                               table->quoted),
                          {}, nullptr, &id, &error))
            id.reset();
        // Read without the selection, which the new record need not match.
        if (id && ReadRecordById(table, id, false) == 0)
            return 0;
    }
    table->current = std::move(row);
    table->position = OdbcTable::OnRecord;
    table->ordinal = -1;
    return 0;
}

uint32_t OdbcBackend::UpdateRecord(uint32_t handle)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    if (table->position != OdbcTable::OnRecord || table->newRecord)
        return Fail(handle, QelStatusFailed, "There is no current record to store.");
    if (!table->readOnly.empty())
        return Fail(handle, QelStatusNotAllowed, table->readOnly);
    // Only the values that differ from the record as read are written: a
    // form sends back every field, and a NULL it showed as 0, "" or false
    // stays NULL when it comes back unchanged.
    std::vector<size_t> changed;
    for (const auto &entry : table->pending)
        if (!ReadsAsGiven(table->current[entry.first], entry.second, table->columns[entry.first]))
            changed.push_back(entry.first);
    if (changed.empty()) {
        table->pending.clear();
        return 0;
    }
    // Checked only now, so that storing an unchanged record succeeds even in a table without an
    // identifying column.
    if (table->idColumn < 0)
        return Fail(handle, QelStatusNotAllowed,
                    "The database " + table->name +
                        " has no unique-ID field or primary key to find the record by.");
    std::string sql = "UPDATE " + table->quoted + " SET ";
    std::vector<Param> params;
    for (size_t i = 0; i < changed.size(); ++i) {
        const OdbcColumn &column = table->columns[changed[i]];
        sql += (i ? ", " : "") + column.quoted + " = " + column.mark;
        params.push_back(table->ParamFor(changed[i], table->pending[changed[i]].text));
    }
    sql += " WHERE " + table->columns[size_t(table->idColumn)].quoted + " = " +
           table->columns[size_t(table->idColumn)].mark;
    // The record is found by its ID as read, not by a pending one. Changing the ID from 7 to 9
    // sets 9 where the ID is 7. This parameter comes last because its mark does.
    params.push_back(
        table->ParamFor(size_t(table->idColumn), table->current[size_t(table->idColumn)]));
    table->CloseLive();
    SQLLEN rows = 0;
    std::string error, state;
    if (!RunOnce(*connection_, sql, params, &rows, nullptr, &error, &state)) {
        if (IsUniqueViolation(state, error))
            return Fail(handle, QelStatusNotUnique,
                        "A value for a unique field is already in use: " + error);
        return Fail(handle, QelStatusFailed, "The record could not be stored: " + error);
    }
    // Tested before the plain zero-row case, which would otherwise report a refused value as a
    // missing record.
    if (rows == 0 && !error.empty()) // a value refused with a warning only
        return Fail(handle, QelStatusFailed, "The record could not be stored: " + error);
    if (rows == 0)
        return Fail(handle, QelStatusNotFound, "The current record no longer exists.");
    // The record is not read again: current takes the texts as sent, so a change the data source
    // made to them shows only at the next read.
    for (size_t column : changed)
        table->current[column] = table->pending[column].text;
    table->pending.clear();
    // The new values may move the record into or out of the selection, so the cached count no
    // longer holds.
    table->count = -1;
    return 0;
}

// Deletes by the ID given, which need not be the current record's; the cursor's position changes
// only when it is.
uint32_t OdbcBackend::DeleteRecord(uint32_t handle, const std::string &id)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    if (!table->readOnly.empty())
        return Fail(handle, QelStatusNotAllowed, table->readOnly);
    if (!table->Exists() || table->idColumn < 0)
        return Fail(handle, QelStatusNotFound, "No record has the ID " + id + ".");
    const OdbcColumn &idColumn = table->columns[size_t(table->idColumn)];
    // The ID goes through the same conversion as a field value, so it is bound and compared in the
    // column's own form. One that the column cannot take, or that converts to NULL, is reported as
    // not found rather than as a bad value.
    FormValue form;
    form.text = id;
    Value idText;
    std::string why;
    if (!ToColumnText(form, idColumn, &idText, &why) || !idText)
        return Fail(handle, QelStatusNotFound, "No record has the ID " + id + ".");
    std::string error;
    const bool deletesCurrent =
        table->position == OdbcTable::OnRecord && table->current[size_t(table->idColumn)] == idText;
    // This has to come before the DELETE, as a record that is gone can no longer be located. A
    // failure here does not stop the deletion.
    if (deletesCurrent && table->ordinal < 0)
        Locate(table, &error); // the gap needs its place
    table->Changed();
    SQLLEN rows = 0;
    if (!RunOnce(*connection_,
                 "DELETE FROM " + table->quoted + " WHERE " + idColumn.quoted + " = " +
                     idColumn.mark,
                 {table->ParamFor(size_t(table->idColumn), idText)}, &rows, nullptr, &error))
        return Fail(handle, QelStatusFailed, "The record could not be deleted: " + error);
    if (rows == 0)
        return Fail(handle, QelStatusNotFound, "No record has the ID " + id + ".");
    // With its place known, the cursor stays in the gap: after deleting the record at place 4,
    // ordinal is still 4, where the following record now stands. Without a place it goes back
    // before the first record.
    if (deletesCurrent)
        table->position = table->ordinal >= 0 ? OdbcTable::InGap : OdbcTable::BeforeFirst;
    return 0;
}

// Empties the whole table whatever the selection. A table that does not exist has nothing to
// delete and succeeds, even before the read-only check.
uint32_t OdbcBackend::DeleteAllRecords(uint32_t handle)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    if (!table->Exists())
        return 0;
    if (!table->readOnly.empty())
        return Fail(handle, QelStatusNotAllowed, table->readOnly);
    table->Changed();
    std::string error;
    if (!connection_->Exec("DELETE FROM " + table->quoted, &error))
        return Fail(handle, QelStatusFailed, "The records could not be deleted: " + error);
    table->position = OdbcTable::BeforeFirst;
    return 0;
}

// Only notes the value in pending; AddRecord or UpdateRecord writes it later. Conversion happens
// here, so a bad value is reported for its field and not at the store.
uint32_t OdbcBackend::SetFieldValue(uint32_t handle, const std::string &field,
                                    const FormValue &value)
{
    QEL_FIND_OPEN(table, handle);
    int index = table->Resolve(field);
    if (index < 0)
        return Fail(handle, QelStatusNotFound,
                    "The database " + table->name + " has no field named " + field + ".");
    const OdbcColumn &column = table->columns[size_t(index)];
    // In a table that cannot be written only the ID is refused here; values for other fields are
    // accepted, and the store refuses them.
    if (!table->readOnly.empty() && index == table->idColumn)
        return Fail(handle, QelStatusNotAllowed, table->readOnly);
    if ((column.info & QelFieldAutoUnique) || column.computed)
        return Fail(handle, QelStatusNotAllowed,
                    "The field " + column.name + " is given its values by the database.");
    if (!table->newRecord && table->position != OdbcTable::OnRecord)
        return Fail(handle, QelStatusFailed, "There is no current record to change.");
    Value text;
    std::string why;
    if (!ToColumnText(value, column, &text, &why))
        return Fail(handle, QelStatusBadValue, why);
    // Setting a field twice keeps the last value. The value as given is kept beside the converted
    // text because ReadsAsGiven needs it.
    table->pending[size_t(index)] = PendingValue{std::move(text), value};
    return 0;
}

uint32_t OdbcBackend::GetFieldValue(uint32_t handle, const std::string &field, uint32_t form,
                                    FormValue *value)
{
    QEL_FIND_OPEN(table, handle);
    int index = table->Resolve(field);
    if (index < 0)
        return Fail(handle, QelStatusNotFound,
                    "The database " + table->name + " has no field named " + field + ".");
    Value stored;
    // A pending value hides the stored one. count is asked first because the index operator on the
    // map would add an empty entry, which a later store would take for a NULL to write.
    if (table->pending.count(size_t(index)))
        stored = table->pending[size_t(index)].text;
    else if (table->newRecord)
        stored.reset();
    else if (table->position == OdbcTable::OnRecord)
        stored = table->current[size_t(index)];
    else
        return Fail(handle, QelStatusFailed, "There is no current record.");
    std::string why;
    if (!FromColumnText(stored, table->columns[size_t(index)], form, value, &why))
        return Fail(handle, QelStatusBadValue, why);
    return 0;
}

} // namespace qelhost
