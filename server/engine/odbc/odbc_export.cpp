// odbc_export.cpp: export of a selection to a CSV file, its rows read a
// block at a time.
#include "server/engine/odbc/odbc_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "server/common/request_deadline.h"
#include "server/engine/csv.h"
#include "server/engine/export_driver.h"
#include "server/engine/import_file.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/engine/odbc/odbc_text.h"
#include "server/engine/transfer_progress.h"

namespace qelhost {

namespace {

// The rows of an open selection read a block at a time into buffers bound
// to its columns: one driver call brings many rows' values instead of one
// call per value. A column's buffer is as wide as the driver's display size
// says its text can be (four bytes a character for text, which may be
// UTF-8); a column without a bound (long text) gets a buffer of 1 KiB, and
// a value longer than its buffer is read whole by SQLGetData on its row.
class BoundRows {
public:
    BoundRows() = default;
    BoundRows(const BoundRows &) = delete;
    BoundRows &operator=(const BoundRows &) = delete;
    ~BoundRows()
    {
        if (!statement_ || !*statement_)
            return;
        // The statement outlives the buffers: it is left pointing at none.
        SQLHSTMT handle = statement_->get();
        SQLFreeStmt(handle, SQL_UNBIND);
        SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(handle, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    }

    // False when the driver cannot read a bound column's value again
    // (with SQLGetData); the caller then reads value by value. A driver
    // that cannot do so on a row of a block gets rows one a call.
    bool Bind(OdbcConnection &connection, OdbcStatement &statement, size_t columnCount,
              std::string *error)
    {
        const SQLUINTEGER extensions = Extensions(connection);
        const SQLUINTEGER needed = SQL_GD_BOUND | SQL_GD_ANY_COLUMN;
        if ((extensions & needed) != needed)
            return false;
        // Else a row a call.
        const bool blocks = (extensions & SQL_GD_BLOCK) != 0 && connection.Dialect().blockFetch;
        connection_ = &connection;
        statement_ = &statement;
        columns_.resize(columnCount);
        size_t rowWidth = 0;
        for (size_t c = 0; c < columnCount; ++c) {
            SQLLEN type = 0, display = 0;
            SQLColAttribute(statement.get(), SQLUSMALLINT(c + 1), SQL_DESC_CONCISE_TYPE, nullptr, 0,
                            nullptr, &type);
            SQLColAttribute(statement.get(), SQLUSMALLINT(c + 1), SQL_DESC_DISPLAY_SIZE, nullptr, 0,
                            nullptr, &display);
            const bool text =
                IsTextCode(OdbcTypeCode(int(type))) || type == SQL_WCHAR || type == SQL_WVARCHAR;
            const bool unbounded = type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR ||
                                   type == SQL_LONGVARBINARY || display <= 0 || display > 4096;
            columns_[c].width = unbounded ? 1024 : size_t(display) * (text ? 4 : 1) + 16;
            rowWidth += columns_[c].width + sizeof(SQLLEN);
        }
        rows_ = blocks
                    ? std::clamp<size_t>((size_t(4) << 20) / std::max<size_t>(rowWidth, 1), 1, 1000)
                    : 1;
        SQLHSTMT handle = statement.get();
        bool ok =
            SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROW_BIND_TYPE,
                                         reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) &&
            SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE,
                                         reinterpret_cast<SQLPOINTER>(rows_), 0)) &&
            SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0));
        status_.assign(rows_, SQL_ROW_SUCCESS);
        ok =
            ok && SQL_SUCCEEDED(SQLSetStmtAttr(handle, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0));
        for (size_t c = 0; ok && c < columnCount; ++c) {
            Column &column = columns_[c];
            column.data.assign(rows_ * column.width, '\0');
            column.indicators.assign(rows_, 0);
            ok = SQL_SUCCEEDED(SQLBindCol(handle, SQLUSMALLINT(c + 1), SQL_C_CHAR,
                                          column.data.data(), SQLLEN(column.width),
                                          column.indicators.data()));
        }
        if (!ok)
            *error = Diagnostics(SQL_HANDLE_STMT, handle);
        bound_ = ok;
        return ok;
    }
    bool Bound() const { return bound_; }
    // True when rows of the connection are read many a fetch.
    static bool Blocks(OdbcConnection &connection)
    {
        const SQLUINTEGER all = SQL_GD_BOUND | SQL_GD_ANY_COLUMN | SQL_GD_BLOCK;
        return (Extensions(connection) & all) == all && connection.Dialect().blockFetch;
    }

    // The next block: the rows in it, 0 at the end; false on an error.
    bool Fetch(size_t *rows, std::string *error)
    {
        *rows = 0;
        fetched_ = 0;
        SQLRETURN rc = SQLFetch(statement_->get());
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc)) {
            *error = Diagnostics(SQL_HANDLE_STMT, statement_->get());
            return false;
        }
        for (size_t row = 0; row < size_t(fetched_); ++row)
            if (status_[row] == SQL_ROW_ERROR) {
                *error = Diagnostics(SQL_HANDLE_STMT, statement_->get());
                return false;
            }
        *rows = size_t(fetched_);
        return true;
    }

    // The text of column (0-based) on row of the block, in the pages'
    // character set: *data points into the block (or into *scratch, for a
    // value that was converted or read again) until the next fetch. A NULL
    // is empty.
    bool Text(size_t row, size_t c, const char **data, size_t *size, std::string *scratch,
              std::string *error)
    {
        const Column &column = columns_[c];
        const SQLLEN indicator = column.indicators[row];
        if (indicator == SQL_NULL_DATA) {
            *data = "";
            *size = 0;
            return true;
        }
        if (indicator == SQL_NO_TOTAL || indicator < 0 || size_t(indicator) >= column.width) {
            // Cut at the buffer's end: the row's value is read again whole.
            if (rows_ > 1 && !SQL_SUCCEEDED(SQLSetPos(statement_->get(), SQLSETPOSIROW(row + 1),
                                                      SQL_POSITION, SQL_LOCK_NO_CHANGE))) {
                *error = Diagnostics(SQL_HANDLE_STMT, statement_->get());
                if (error->empty())
                    *error = "A long value could not be read whole.";
                return false;
            }
            Value value;
            if (!ReadValue(*connection_, *statement_, SQLUSMALLINT(c + 1), &value, error))
                return false;
            *scratch = value ? std::move(*value) : std::string();
            *data = scratch->data();
            *size = scratch->size();
            return true;
        }
        *data = column.data.data() + row * column.width;
        *size = size_t(indicator);
        if (connection_->Utf8()) {
            // ASCII is the same in both; only other text is converted.
            bool ascii = true;
            for (size_t i = 0; i < *size && ascii; ++i)
                ascii = (unsigned char)(*data)[i] < 0x80;
            if (!ascii) {
                *scratch = Utf8ToLatin1(std::string(*data, *size));
                *data = scratch->data();
                *size = scratch->size();
            }
        }
        return true;
    }

private:
    struct Column {
        size_t width = 0; // bytes a value, its terminator included
        std::vector<char> data;
        std::vector<SQLLEN> indicators;
    };
    static SQLUINTEGER Extensions(OdbcConnection &connection)
    {
        SQLUINTEGER extensions = 0;
        if (!SQL_SUCCEEDED(SQLGetInfo(connection.get(), SQL_GETDATA_EXTENSIONS, &extensions,
                                      sizeof extensions, nullptr)))
            return 0;
        return extensions;
    }

    OdbcConnection *connection_ = nullptr;
    OdbcStatement *statement_ = nullptr;
    std::vector<Column> columns_;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN fetched_ = 0;
    size_t rows_ = 1;
    bool bound_ = false;
};

// Begins a repeatable-read transaction and exports its snapshot, in one
// statement: psqlODBC runs a later statement of a transaction under a
// savepoint, from which no snapshot can be exported.
bool BeginExported(OdbcConnection &connection, Value *snapshot, std::string *error)
{
    OdbcStatement statement = connection.NewStatement(error);
    if (!statement)
        return false;
    const char sql[] = "BEGIN ISOLATION LEVEL REPEATABLE READ; SELECT pg_export_snapshot()";
    SQLRETURN rc = SQLExecDirect(statement.get(), (SQLCHAR *)sql, SQL_NTS);
    while (SQL_SUCCEEDED(rc)) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement.get(), &columns);
        if (columns == 1 && SQL_SUCCEEDED(SQLFetch(statement.get())))
            return statement.GetText(1, snapshot, error);
        rc = SQLMoreResults(statement.get());
    }
    *error = Diagnostics(SQL_HANDLE_STMT, statement.get());
    return false;
}

// Writes the rows of an open selection's statement, in blocks where the
// driver has them, else value by value.
bool WriteRows(OdbcConnection &source, OdbcStatement &statement, size_t columnCount,
               const std::vector<size_t> &columns, CsvWriter &writer, uint32_t *written,
               std::string *error)
{
    bool ok = true;
    BoundRows bound;
    if (!bound.Bind(source, statement, columnCount, error) && !error->empty())
        return false;
    size_t rows = 0;
    std::string scratch;
    while (ok && bound.Bound() && (ok = bound.Fetch(&rows, error)) && rows > 0)
        for (size_t r = 0; ok && r < rows; ++r) {
            for (size_t column : columns) {
                const char *data = nullptr;
                size_t size = 0;
                if (!(ok = bound.Text(r, column, &data, &size, &scratch, error)))
                    break;
                writer.Value(data, size);
            }
            if (!ok)
                break;
            writer.EndRecord();
            ++*written;
            if (writer.Failed()) {
                ok = false;
                *error = std::strerror(errno);
            }
        }
    std::vector<Value> row(columnCount);
    SQLRETURN rc = bound.Bound() ? SQL_NO_DATA : SQL_SUCCESS;
    while (ok && !bound.Bound() && SQL_SUCCEEDED(rc = SQLFetch(statement.get()))) {
        for (size_t i = 0; ok && i < row.size(); ++i)
            ok = ReadValue(source, statement, SQLUSMALLINT(i + 1), &row[i], error);
        if (!ok)
            break;
        for (size_t column : columns) {
            const std::string &text = row[column] ? *row[column] : std::string();
            writer.Value(text.data(), text.size());
        }
        writer.EndRecord();
        ++*written;
        if (writer.Failed()) {
            ok = false;
            *error = std::strerror(errno);
        }
    }
    if (ok && rc != SQL_NO_DATA) {
        ok = false;
        *error = Diagnostics(SQL_HANDLE_STMT, statement.get());
    }
    return ok;
}

} // namespace

// A large export of a table ordered by an integer key reads its rows in
// parts, ranges of the key, each on a connection of its own and a thread of
// its own, so that the driver's work on each row (the most of an export's
// time) is spread over cores. The parts read one snapshot of the database
// (the first connection's, exported to the others), so the file is one
// state of the table, as a single statement would read it; each part but
// the first is written to a file of its own and appended in the key's
// order. False, with nothing done, where this does not apply.
bool OdbcBackend::ExportInParts(OdbcTable *table, const std::vector<size_t> &columns,
                                CsvWriter &writer, std::FILE *file, uint32_t *written, bool *ok,
                                std::string *error)
{
    constexpr int64_t kPartRows = 20000; // the fewest rows worth a part
    constexpr size_t kMostParts = 4;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (!connection_->Dialect().exportInParts || table->idColumn < 0)
        return false;
    const OdbcColumn &key = table->columns[size_t(table->idColumn)];
    if (!IsIntegerCode(CodeOf(key.info)) || table->order != key.quoted ||
        table->count < 2 * kPartRows)
        return false;
    size_t parts = std::min<size_t>({kMostParts, size_t(table->count / kPartRows), cores / 2});
    if (parts < 2)
        return false;
    // The other parts' connections, from the pool or new; back to the pool
    // however the export ends.
    struct Borrowed {
        OdbcPool &pool;
        const std::string &connectionText;
        std::vector<std::unique_ptr<OdbcConnection>> connections;
        ~Borrowed()
        {
            for (auto &connection : connections)
                pool.Return(connectionText, std::move(connection));
        }
    } borrowed{sources_->Pool(), connectionText_, {}};
    std::vector<std::unique_ptr<OdbcConnection>> &others = borrowed.connections;
    DataSourceLogin login;
    if (!SplitConnectionText(connectionText_, &login))
        return false;
    while (others.size() + 1 < parts) {
        std::unique_ptr<OdbcConnection> other = sources_->Pool().TakeLive(connectionText_);
        std::string ignored;
        if (!other)
            other = sources_->Connect(login, &ignored);
        if (!other)
            break;
        others.push_back(std::move(other));
    }
    std::fill(login.password.begin(), login.password.end(), '\0');
    parts = others.size() + 1;
    // The files of the parts after the first; without them, one statement.
    std::vector<ExportFile> files;
    while (parts >= 2 && files.size() + 1 < parts) {
        ExportFile part(std::tmpfile());
        if (!part)
            break;
        files.push_back(std::move(part));
    }
    if (parts < 2 || files.size() + 1 < parts)
        return false;
    // One snapshot for all: a repeatable-read transaction whose snapshot
    // the other connections take, ended however the export ends (before
    // the connections go back, which the parts' threads end on their own).
    std::string ignored;
    Value snapshot, bounds;
    const std::string from =
        " FROM " + table->quoted + (table->where.empty() ? "" : " WHERE " + table->where);
    class Transaction {
    public:
        explicit Transaction(OdbcConnection &connection) : connection_(connection) {}
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        ~Transaction()
        {
            std::string ignored;
            connection_.Exec("ROLLBACK", &ignored);
        }

    private:
        OdbcConnection &connection_;
    };
    std::optional<Transaction> transaction;
    transaction.emplace(*connection_);
    if (!BeginExported(*connection_, &snapshot, &ignored) || !snapshot ||
        snapshot->find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos ||
        !RunOnce(*connection_,
                 "VALUES ((SELECT CAST(MIN(" + key.quoted + ") AS text) || ' ' || CAST(MAX(" +
                     key.quoted + ") AS text)" + from + "))",
                 table->params, nullptr, &bounds, &ignored) ||
        !bounds)
        return false;
    long long low = 0, high = 0;
    if (std::sscanf(bounds->c_str(), "%lld %lld", &low, &high) != 2 || high - low < 2 * kPartRows)
        return false;
    // Part i reads keys from its start up to the next part's; the last
    // also the rows without a key (NULLs sort last).
    std::vector<long long> starts;
    for (size_t i = 0; i < parts; ++i)
        starts.push_back(low + (long long)((long double)(high - low) * i / parts));
    struct Part {
        OdbcConnection *connection = nullptr;
        std::FILE *file = nullptr;
        uint32_t written = 0;
        bool ok = true;
        std::string error;
    };
    std::vector<Part> results(parts);
    auto readPart = [&](size_t i, CsvWriter &out) {
        Part &part = results[i];
        OdbcTable range;
        range.name = table->name;
        range.quoted = table->quoted;
        range.columns = table->columns;
        range.order = table->order;
        range.params = table->params;
        std::string condition = key.quoted + " >= " + std::to_string(starts[i]);
        if (i + 1 < parts)
            condition += " AND " + key.quoted + " < " + std::to_string(starts[i + 1]);
        else
            condition = "(" + condition + " OR " + key.quoted + " IS NULL)";
        if (i == 0)
            condition = i + 1 < parts ? key.quoted + " < " + std::to_string(starts[1]) : "1 = 1";
        range.where = table->where.empty() ? condition : "(" + table->where + ") AND " + condition;
        OdbcStatement statement;
        part.ok = OpenSelection(*part.connection, &range, &statement, &part.error) &&
                  WriteRows(*part.connection, statement, range.columns.size(), columns, out,
                            &part.written, &part.error);
    };
    RequestDeadline *deadline = CurrentRequestDeadline();
    std::vector<std::thread> threads;
    for (size_t i = 1; i < parts; ++i) {
        Part &part = results[i];
        part.connection = others[i - 1].get();
        part.file = files[i - 1].get();
        // Nothing may leave a part's thread but its result.
        auto run = [&, i] {
            RequestDeadlineScope scope(deadline);
            Part &mine = results[i];
            std::string why;
            try {
                // In one statement, as psqlODBC runs a second one of a
                // transaction under a savepoint, where no snapshot is set.
                if (!mine.connection->Exec("BEGIN ISOLATION LEVEL REPEATABLE READ; "
                                           "SET TRANSACTION SNAPSHOT '" +
                                               *snapshot + "'",
                                           &why)) {
                    mine.ok = false;
                    mine.error = why;
                } else {
                    CsvWriter out(mine.file, csvEncoding, csvSeparator);
                    readPart(i, out);
                    if (!out.Flush() && mine.ok) {
                        mine.ok = false;
                        mine.error = std::strerror(errno);
                    }
                }
            } catch (...) {
                mine.ok = false;
                mine.error = "a part of the export failed (out of memory)";
            }
            mine.connection->Exec("ROLLBACK", &why);
        };
        try {
            threads.emplace_back(run);
        } catch (...) {
            part.ok = false;
            part.error = "a thread for a part of the export could not be started";
        }
    }
    results[0].connection = connection_.get();
    try {
        readPart(0, writer);
    } catch (...) { // the threads are waited for all the same
        results[0].ok = false;
        results[0].error = "a part of the export failed (out of memory)";
    }
    for (std::thread &thread : threads)
        thread.join();
    transaction.reset();
    *ok = true;
    for (size_t i = 0; i < parts; ++i) {
        Part &part = results[i];
        if (*ok && !part.ok) {
            *ok = false;
            *error = part.error;
        }
        *written += part.written;
    }
    // The parts in the key's order, after the first.
    if (*ok && !writer.Flush()) {
        *ok = false;
        *error = std::strerror(errno);
    }
    std::vector<char> buffer(1u << 16);
    for (size_t i = 1; i < parts; ++i) {
        std::FILE *part = results[i].file;
        if (!part)
            continue;
        std::rewind(part);
        size_t n = 0;
        while (*ok && (n = std::fread(buffer.data(), 1, buffer.size(), part)) > 0)
            if (std::fwrite(buffer.data(), 1, n, file) != n) {
                *ok = false;
                *error = std::strerror(errno);
            }
        if (*ok && std::ferror(part)) {
            *ok = false;
            *error = std::strerror(errno);
        }
    }
    return true;
}

uint32_t OdbcBackend::ExportRecords(uint32_t handle, const std::filesystem::path &path,
                                    const std::string &fieldList, uint32_t *count)
{
    QEL_FIND_OPEN(table, handle);
    // The rows of the data source's selection; a large one read on a
    // connection of its own or in parts.
    class Source : public ExportSource {
    public:
        Source(OdbcBackend &backend, uint32_t handle, OdbcTable *table)
            : backend_(backend), handle_(handle), table_(table)
        {}

        const std::string &DatabaseName() const override { return table_->name; }
        size_t FieldCount() const override { return table_->fields.size(); }
        std::string FieldName(size_t i) const override { return table_->fields[i].name; }
        bool FindField(const std::string &name, ExportColumn *column) const override
        {
            int index = table_->Resolve(name);
            if (index < 0)
                return false;
            *column = {index, table_->ColumnIndex(name) >= 0 ? table_->columns[size_t(index)].name
                                                             : table_->idName};
            return true;
        }
        bool WriteRecords(const std::vector<int> &resolved, CsvWriter &writer, std::FILE *file,
                          uint32_t *written, std::string *why) override
        {
            if (!table_->Exists() || table_->columns.empty())
                return true;
            std::vector<size_t> columns(resolved.begin(), resolved.end());
            // A large export reads on a connection of its own: psqlODBC's
            // takes many rows a round trip, as many as fit about 8 MiB by
            // the columns' declared sizes (unbounded ones counted as 8 KiB);
            // Connector/ODBC's streams the rows instead of holding them all.
            // Rows read in blocks need neither: psqlODBC takes as many rows
            // a round trip as a block holds.
            std::unique_ptr<OdbcConnection> wide;
            OdbcConnection *source = backend_.connection_.get();
            constexpr int64_t kWideExportRows = 10000;
            uint32_t found = 0;
            const bool blocks = BoundRows::Blocks(*backend_.connection_);
            const OdbcDialect &dialect = backend_.connection_->Dialect();
            if ((dialect.exportInParts || dialect.wideExport) && table_->count < 0)
                backend_.CountSearchResults(handle_, &found);
            bool ok = true;
            if (blocks && backend_.ExportInParts(table_, columns, writer, file, written, &ok, why))
                return ok; // read in parts, side by side
            if (!blocks && dialect.wideExport && table_->count >= kWideExportRows) {
                size_t width = 0;
                for (const OdbcColumn &column : table_->columns)
                    width +=
                        (column.size > 0 && column.size <= QelFieldSizeMask ? column.size : 8192) +
                        16;
                const int fetch = int(
                    std::clamp<size_t>((size_t(8) << 20) / std::max<size_t>(width, 1), 64, 2000));
                DataSourceLogin login;
                std::string ignored;
                if (SplitConnectionText(backend_.connectionText_, &login)) {
                    wide = backend_.sources_->Connect(login, &ignored, fetch, true);
                    std::fill(login.password.begin(), login.password.end(), '\0');
                }
                if (wide)
                    source = wide.get();
            }
            OdbcStatement statement;
            return OpenSelection(*source, table_, &statement, why) &&
                   WriteRows(*source, statement, table_->columns.size(), columns, writer, written,
                             why);
        }

    private:
        OdbcBackend &backend_;
        uint32_t handle_;
        OdbcTable *table_;
    };
    std::string why;
    Source source(*this, handle, table);
    if (uint32_t status =
            RunExport(source, path, fieldList, csvEncoding, csvSeparator, count, &why))
        return Fail(handle, status, why);
    return 0;
}

} // namespace qelhost
