// transfer.cpp: the internal backend's export and import of CSV files.
#include "server/engine/internal_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "server/engine/criteria.h"
#include "server/engine/csv.h"
#include "server/engine/export_file.h"
#include "server/engine/import_file.h"
#include "server/engine/sqlite/catalog_store.h"
#include "server/engine/sqlite/state.h"
#include "server/engine/transfer_progress.h"

namespace qelhost {

using namespace sqlite_backend;

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>; // closed however a transfer ends

} // namespace

// ---- Export and import ---------------------------------------------------

uint32_t InternalBackend::ExportRecords(uint32_t handle, const std::filesystem::path &path,
                                        const std::string &fieldList, uint32_t *count)
{
    QEL_FIND_OPEN(db, handle);
    *count = 0;
    // The columns: -1 stands for the row id.
    std::vector<int> columns;
    std::vector<std::string> header;
    std::vector<std::string> names = SplitFieldList(fieldList);
    if (names.empty()) {
        for (size_t i = 0; i < db->fields.size(); ++i) {
            columns.push_back(int(i));
            header.push_back(db->fields[i].name);
        }
    } else {
        for (const std::string &name : names) {
            int index = db->FieldIndex(name);
            if (index < 0 && !db->IsVirtualId(name))
                return Fail(handle, QelStatusNotFound,
                            "The database " + db->name + " has no field named " + name + ".");
            columns.push_back(index);
            header.push_back(index >= 0 ? db->fields[size_t(index)].name : db->idName);
        }
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return Fail(handle, QelStatusFailed, "The export file " + path.string() + " is a folder.");
    std::filesystem::path temporary = TemporaryBeside(path);
    File file(std::fopen(temporary.string().c_str(), "wb"));
    if (!file)
        return Fail(handle, QelStatusFailed,
                    "The export file " + path.string() +
                        " could not be created: " + std::strerror(errno));
    uint32_t written = 0;
    std::string error;
    bool ok = true;
    {
        CsvWriter writer(file.get(), csvEncoding);
        for (const std::string &name : header)
            writer.Value(name.data(), name.size());
        writer.EndRecord();
        if (db->Stored()) {
            Query query = SelectionQuery(*db, true, nullptr, 0, -1, true);
            Statement statement = connection_->Prepare(query.sql, &error);
            ok = bool(statement);
            if (ok) {
                for (size_t i = 0; i < query.params.size(); ++i)
                    statement.Bind(int(i + 1), query.params[i]);
                int rc;
                std::string text;
                while (ok && (rc = statement.Step()) == SQLITE_ROW) {
                    for (int column : columns) {
                        if (column < 0) {
                            text = std::to_string(statement.ColumnInt(0));
                            writer.Value(text.data(), text.size());
                            continue;
                        }
                        const FieldDef &field = db->fields[size_t(column)];
                        sqlite3_stmt *raw = statement.get();
                        int sqlColumn = column + 1;
                        (void)field;
                        switch (sqlite3_column_type(raw, sqlColumn)) {
                        case SQLITE_FLOAT:
                            // Written so that it reads back as the same double.
                            text = DoubleToShortestText(sqlite3_column_double(raw, sqlColumn));
                            writer.Value(text.data(), text.size());
                            break;
                        default: {
                            const char *data =
                                reinterpret_cast<const char *>(sqlite3_column_text(raw, sqlColumn));
                            writer.Value(data ? data : "",
                                         size_t(sqlite3_column_bytes(raw, sqlColumn)));
                        }
                        }
                    }
                    writer.EndRecord();
                    ++written;
                    NoteTransferRecord();
                    if (writer.Failed())
                        ok = false;
                }
                if (ok && rc != SQLITE_DONE) {
                    ok = false;
                    error = connection_->LastError();
                }
            }
        }
        if (!writer.Flush()) {
            ok = false;
            error = std::strerror(errno);
        }
    }
    if (!FinishExportFile(file.release(), temporary, path, ok, &error)) // closes it
        return Fail(handle, QelStatusFailed,
                    "The records could not be exported to " + path.string() + ": " + error);
    *count = written;
    return 0;
}

uint32_t InternalBackend::ImportRecords(uint32_t handle, const std::filesystem::path &path,
                                        uint32_t *count)
{
    QEL_FIND_OPEN(db, handle);
    *count = 0;
    ImportFile import;
    std::string opened;
    if (uint32_t status = import.Open(path, &opened))
        return Fail(handle, status, opened);
    const std::vector<std::string> &header = import.Header();
    const bool defineFields = db->fields.empty();
    if (defineFields && db->mode != QelAccessExclusive)
        return Fail(
            handle, QelStatusNotAllowed,
            "Fields can be defined by an import only while the database is open for exclusive use.");
    // Match the columns to fields (-1: the record ID, passed over).
    std::vector<int> target(header.size(), -1);
    std::vector<size_t> longest(header.size(), 0);
    for (size_t c = 0; c < header.size(); ++c) {
        const std::string &name = header[c];
        if (FoldCase(name) == FoldCase(db->idName) && db->IdFieldIndex() < 0)
            continue;
        for (size_t d = 0; d < c; ++d)
            if (FoldCase(header[d]) == FoldCase(name))
                return Fail(handle, QelStatusBadValue,
                            "Line 1: the column " + name + " is named twice.");
        if (defineFields) {
            std::string why = CheckFieldName(name, true);
            if (!why.empty())
                return Fail(handle, QelStatusBadValue, "Line 1: " + why);
        } else {
            int index = db->FieldIndex(name);
            if (index < 0)
                return Fail(handle, QelStatusNotFound,
                            "Line 1: the column " + name + " names no field of the database " +
                                db->name + ".");
            target[c] = index;
        }
    }
    if (defineFields) {
        // The header defines indexed text fields as long as the longest value.
        std::vector<std::string> values;
        while (import.Reader().Next(&values))
            for (size_t c = 0; c < values.size() && c < longest.size(); ++c)
                longest[c] = std::max(longest[c], values[c].size());
        import.Restart();
    }
    std::string error;
    // A larger page cache for the one long transaction (bounded, so memory
    // stays flat whatever the size of the file), the default again after.
    connection_->Exec("PRAGMA cache_size = -8000; PRAGMA threads = 4", nullptr);
    struct CacheRestore {
        Connection &connection;
        ~CacheRestore()
        {
            connection.Exec("PRAGMA cache_size = -2000; PRAGMA threads = 0", nullptr);
        }
    } restoreCache{*connection_};
    if (!Transaction(*connection_, "BEGIN IMMEDIATE", &error))
        return Fail(handle, QelStatusFailed, "The import could not begin: " + error);
    OpenDatabaseState before = *db;
    auto failImport = [&](uint32_t status, const std::string &text) {
        connection_->Exec("ROLLBACK", nullptr);
        *db = before;
        return Fail(handle, status, text);
    };
    if (defineFields) {
        if (!db->Stored() && !StoreDatabase(*connection_, db, &error))
            return failImport(QelStatusFailed,
                              "The database " + db->name + " could not be stored: " + error);
        for (size_t c = 0; c < header.size(); ++c) {
            if (FoldCase(header[c]) == FoldCase(db->idName))
                continue;
            uint32_t size = uint32_t(std::max<size_t>(longest[c], kDefaultTextSize));
            uint32_t type = size > kMaxTextSize ? QelTypeLongText : QelTypeText;
            uint32_t info =
                (type << QelFieldTypeShift) | QelFieldIndexed | (type == QelTypeText ? size : 0);
            FieldDef field;
            if (!DefineField(*connection_, *db, header[c], info, false, &field, &error))
                return failImport(QelStatusFailed, "The fields could not be defined: " + error);
            target[c] = int(db->fields.size());
            db->fields.push_back(field);
            db->FieldsChanged();
        }
    }
    // Into an empty table, plain indexes are built after loading: faster.
    int64_t existing = 0;
    if (!CountRows(*connection_, "SELECT EXISTS (SELECT 1 FROM " + db->table + ")", {}, &existing,
                   &error))
        return failImport(QelStatusFailed, "The records could not be counted: " + error);
    std::vector<const FieldDef *> deferred;
    if (existing == 0) {
        for (const FieldDef &field : db->fields) {
            if (!IsIndexedInfo(field.info) || (field.info & QelFieldUnique))
                continue;
            if (!connection_->Exec("DROP INDEX IF EXISTS qel_ix_" + std::to_string(field.id),
                                   &error))
                return failImport(QelStatusFailed,
                                  "The import could not prepare the indexes: " + error);
            deferred.push_back(&field);
        }
    }
    if (defineFields)
        for (const FieldDef &field : db->fields)
            deferred.push_back(&field);
    // Counters not given in the file continue from the largest value.
    std::vector<int64_t> nextCounter(db->fields.size(), 0);
    for (size_t i = 0; i < db->fields.size(); ++i) {
        if (!(db->fields[i].info & QelFieldAutoUnique))
            continue;
        if (!NextCounterValue(*connection_, *db, db->fields[i], &nextCounter[i], &error))
            return failImport(QelStatusFailed, "The import could not read the counters: " + error);
    }
    int64_t nextId = 0;
    if (!NextRecordId(*connection_, *db, &nextId, &error))
        return failImport(QelStatusFailed, "The import could not begin: " + error);
    std::string sql = "INSERT INTO " + db->table + " (" + kIdColumn;
    std::string marks = "?";
    for (size_t i = 0; i < db->fields.size(); ++i) {
        sql += ", " + db->fields[i].column;
        marks += ", ?";
    }
    sql += ") VALUES (" + marks + ")";
    Statement insert = connection_->Prepare(sql, &error);
    if (!insert)
        return failImport(QelStatusFailed, "The import could not begin: " + error);
    std::vector<std::string> values;
    std::vector<SqlValue> row(db->fields.size());
    for (size_t i = 0; i < db->fields.size(); ++i)
        row[i] = DefaultStored(db->fields[i].info); // columns not in the file
    uint32_t imported = 0;
    FormValue form;
    while (import.Reader().Next(&values)) {
        const std::string line = "Line " + std::to_string(import.Reader().Line()) + ": ";
        if (values.size() != header.size())
            return failImport(QelStatusBadValue, line + "the record has " +
                                                     std::to_string(values.size()) +
                                                     " values, but the header names " +
                                                     std::to_string(header.size()) + " columns.");
        for (size_t i = 0; i < db->fields.size(); ++i)
            if (db->fields[i].info & QelFieldAutoUnique)
                row[i] = int64_t(0);
        for (size_t c = 0; c < values.size(); ++c) {
            int t = target[c];
            if (t < 0)
                continue;
            const FieldDef &field = db->fields[size_t(t)];
            if ((field.info & QelFieldAutoUnique) && values[c].empty())
                continue; // numbered below
            const uint32_t type = TypeCode(field.info);
            if ((type == QelTypeText && values[c].size() <= TextLimit(field.info)) ||
                (type == QelTypeLongText && values[c].size() <= kMaxLongTextBytes)) {
                row[size_t(t)] = std::move(values[c]); // a text that fits is stored as it is
                continue;
            }
            form.text = std::move(values[c]);
            std::string why = ToStored(form, field.info, field.name, &row[size_t(t)]);
            if (!why.empty())
                return failImport(QelStatusBadValue, line + why);
        }
        for (size_t i = 0; i < db->fields.size(); ++i) {
            if (!(db->fields[i].info & QelFieldAutoUnique))
                continue;
            if (std::get_if<int64_t>(&row[i]) && *std::get_if<int64_t>(&row[i]) != 0) {
                nextCounter[i] = std::max(nextCounter[i], *std::get_if<int64_t>(&row[i]) + 1);
            } else {
                if (nextCounter[i] > CounterLimit(db->fields[i]))
                    return failImport(QelStatusBadValue, line + "the field " + db->fields[i].name +
                                                             " has run out of values.");
                row[i] = nextCounter[i]++;
            }
        }
        sqlite3_bind_int64(insert.get(), 1, nextId++);
        for (size_t i = 0; i < row.size(); ++i) {
            // Texts are bound in place: row outlives the step.
            if (const std::string *text = std::get_if<std::string>(&row[i]))
                sqlite3_bind_text(insert.get(), int(i + 2), text->data(), int(text->size()),
                                  SQLITE_STATIC);
            else
                insert.Bind(int(i + 2), row[i]);
        }
        if (insert.Step() != SQLITE_DONE) {
            if (IsUniqueViolation(*connection_))
                return failImport(QelStatusNotUnique,
                                  line + UniqueViolationText(*db, connection_->LastError()));
            return failImport(QelStatusFailed,
                              line + "the record could not be stored: " + connection_->LastError());
        }
        sqlite3_reset(insert.get());
        ++imported;
        NoteTransferRecord();
    }
    insert.Reset();
    if (!import.Reader().Error().empty())
        return failImport(QelStatusBadValue, import.Reader().Error());
    if (imported > 0 && (!SetLastRecordId(*connection_, *db, nextId - 1, &error) ||
                         !AdjustRecordCount(*connection_, *db, imported, &error)))
        return failImport(QelStatusFailed, "The import could not be stored: " + error);
    for (size_t i = 0; i < db->fields.size() && imported > 0; ++i)
        if ((db->fields[i].info & QelFieldAutoUnique) &&
            !SetCounterValue(*connection_, db->fields[i], nextCounter[i] - 1, &error))
            return failImport(QelStatusFailed, "The import could not be stored: " + error);
    for (const FieldDef *field : deferred) {
        if (!IsIndexedInfo(field->info))
            continue;
        std::string index = "qel_ix_" + std::to_string(field->id);
        if (!connection_->Exec(std::string((field->info & QelFieldUnique) ? "CREATE UNIQUE INDEX "
                                                                          : "CREATE INDEX ") +
                                   "IF NOT EXISTS " + index + " ON " + db->table + "(" +
                                   field->column + ")",
                               &error))
            return failImport(QelStatusFailed, "The indexes could not be built: " + error);
    }
    if (!Transaction(*connection_, "COMMIT", &error))
        return failImport(QelStatusFailed, "The import could not be stored: " + error);
    // Fresh statistics let SQLite pick the ordering index for ordered pages
    // of broad selections instead of sorting every match.
    if (imported >= 1000)
        connection_->Exec("ANALYZE " + db->table, nullptr);
    *count = imported;
    db->ChangedRecords();
    return 0;
}

} // namespace qelhost
