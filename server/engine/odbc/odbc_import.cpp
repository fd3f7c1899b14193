// odbc_import.cpp: import of a CSV file into a table, in batches inside
// one transaction.
#include "server/engine/odbc/odbc_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "server/engine/csv.h"
#include "server/engine/export_file.h"
#include "server/engine/import_driver.h"
#include "server/engine/import_file.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_text.h"
#include "server/engine/transfer_progress.h"

namespace qelhost {

namespace {

// The type a PostgreSQL column's values are cast to: psqlODBC names a
// column numbered by a sequence by its declaration, which is no type.
std::string ArrayElementType(const std::string &typeName)
{
    const std::string folded = ToLowerAscii(typeName);
    if (folded == "serial" || folded == "serial4")
        return "int4";
    if (folded == "bigserial" || folded == "serial8")
        return "int8";
    if (folded == "smallserial" || folded == "serial2")
        return "int2";
    return typeName;
}

// The type the values of an imported column suggest.
struct ColumnGuess {
    bool integer = true, decimal = true, date = true, any = false;
    size_t longest = 0, whole = 0, fraction = 0;

    void See(const std::string &value)
    {
        longest = std::max(longest, value.size());
        if (value.empty())
            return; // an empty field is no value: NULL
        any = true;
        std::string canonical;
        if ((integer || decimal) && !CanonicalDecimal(value, &canonical).empty())
            integer = decimal = false;
        if (decimal) {
            const size_t point = canonical.find('.');
            const size_t sign = canonical[0] == '-' ? 1 : 0;
            whole = std::max(whole, (point == std::string::npos ? canonical.size() : point) - sign);
            if (point != std::string::npos)
                integer = false;
            // The places as written ("0.500" keeps three).
            const size_t written = value.find('.');
            if (written != std::string::npos && value.find_first_of("eE") == std::string::npos)
                fraction = std::max(fraction, value.size() - written - 1);
            else if (point != std::string::npos)
                fraction = std::max(fraction, canonical.size() - point - 1);
            // A leading zero ("007", a code) keeps the column text; whole
            // numbers past 32 bits are decimals.
            const size_t digit = value[0] == '-' || value[0] == '+' ? 1 : 0;
            if (value.size() > digit + 1 && value[digit] == '0' && value[digit + 1] != '.')
                integer = decimal = false;
            if (whole > 9)
                integer = false;
        }
        if (date && !(value.size() == 10 && value[4] == '-' && value[7] == '-' &&
                      value.find_first_not_of("0123456789-") == std::string::npos))
            date = false;
    }
    bool IsDecimal() const
    {
        return any && !integer && decimal && whole <= 26 && fraction <= 12 && whole + fraction > 0;
    }
    int Scale() const { return IsDecimal() ? int(fraction) : -1; }
    uint32_t Info() const
    {
        if (any && integer)
            return uint32_t(QelTypeInteger) << QelFieldTypeShift;
        // A decimal keeps the places the values have, with room for
        // larger numbers: NUMERIC(18, places) at least.
        if (IsDecimal())
            return (uint32_t(QelTypeNumber) << QelFieldTypeShift) |
                   uint32_t(std::max<size_t>(18, whole + fraction));
        // A date column, converted from ISO text by the data source.
        if (any && date)
            return uint32_t(QelTypeSqlDateTime) << QelFieldTypeShift;
        size_t size = std::max<size_t>(longest, kTextLimit);
        return size > QelFieldSizeMask
                   ? (uint32_t(QelTypeLongText) << QelFieldTypeShift)
                   : ((uint32_t(QelTypeText) << QelFieldTypeShift) | uint32_t(size));
    }
};

} // namespace

uint32_t OdbcBackend::ImportRecords(uint32_t handle, const std::filesystem::path &path,
                                    uint32_t *count)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    *count = 0;
    if (!table->readOnly.empty())
        return Fail(handle, QelStatusNotAllowed, table->readOnly);
    ImportFile import;
    std::string why;
    if (uint32_t status = import.Open(path, &why))
        return Fail(handle, status, why);

    // What the import stores its records with: batches, one INSERT of many
    // rows (a round trip for a thousand records rather than for each), in
    // one transaction. A class of this function, for the backend's own
    // column loading.
    class Sink final : public ImportSink {
    public:
        Sink(OdbcBackend &backend, OdbcTable *table)
            : backend_(backend), connection_(*backend.connection_), table_(table),
              dialect_(connection_.Dialect())
        {}
        ~Sink() override
        {
            std::string ignored;
            if (begun_)
                connection_.SetAutoCommit(true, &ignored);
        }

        const std::string &DatabaseName() const override { return table_->name; }
        // A table without fields (perhaps with the counter that a server
        // without empty tables was made with by 'MDCr').
        bool DefinesFields() const override { return table_->Fields().empty(); }
        bool Exclusive() const override { return table_->mode == QelAccessExclusive; }
        bool PassesOver(const std::string &) const override { return false; }
        std::string CheckNewField(const std::string &name) const override
        {
            return CheckFieldName(name);
        }
        int FieldIndex(const std::string &name) const override { return table_->Resolve(name); }

        // The header names the fields; their types are what the values
        // suggest (whole numbers, decimals, ISO dates, else text as long as
        // the longest value), and a counter that the data source numbers
        // identifies the records unless a column carries the ID's name.
        void Survey(const std::vector<std::string> &values) override
        {
            if (guesses_.size() < values.size())
                guesses_.resize(values.size());
            for (size_t c = 0; c < values.size(); ++c)
                guesses_[c].See(values[c]);
        }
        bool StopsAtSurveyError() const override { return true; }

        uint32_t Begin(const std::vector<std::string> &header, std::string *why) override
        {
            defining_ = DefinesFields();
            std::string error;
            if (defining_) {
                guesses_.resize(std::max(guesses_.size(), header.size()));
                bool idNamed = false;
                for (const std::string &name : header)
                    idNamed = idNamed || ToLowerAscii(name) == ToLowerAscii(table_->idName);
                if (!idNamed && table_->columns.empty()) {
                    std::string column;
                    if (!backend_.ColumnDefinition(table_->idName,
                                                   (uint32_t(QelTypeInteger) << QelFieldTypeShift) |
                                                       QelFieldAutoUnique,
                                                   !table_->Exists(), &column, &error))
                        return Failed(QelStatusBadValue, error, why);
                    definitions_.push_back(column);
                }
                for (size_t c = 0; c < header.size(); ++c) {
                    std::string column;
                    if (!backend_.ColumnDefinition(header[c], guesses_[c].Info(), !table_->Exists(),
                                                   &column, &error, guesses_[c].Scale()))
                        return Failed(QelStatusBadValue, error, why);
                    definitions_.push_back(column);
                }
            }
            table_->Changed();
            if (!connection_.SetAutoCommit(false, &error))
                return Failed(QelStatusFailed, "The import could not begin: " + error, why);
            begun_ = true;
            return 0;
        }

        uint32_t DefineFields(const std::vector<std::string> &, std::string *why) override
        {
            // A table without columns (made by 'MDCr') gets them added; a
            // name that is no table yet becomes one.
            std::string error;
            bool ok = true;
            if (table_->Exists()) {
                for (size_t i = 0; ok && i < definitions_.size(); ++i)
                    ok = connection_.Exec(
                        "ALTER TABLE " + table_->quoted + " ADD COLUMN " + definitions_[i], &error);
            } else {
                std::string list;
                for (const std::string &definition : definitions_)
                    list += (list.empty() ? "" : ", ") + definition;
                ok = connection_.Exec(
                    "CREATE TABLE " + connection_.Quote(table_->name) + " (" + list + ")", &error);
            }
            if (!ok)
                return Failed(QelStatusFailed, "The fields could not be defined: " + error, why);
            backend_.CatalogChanged();
            if (!backend_.ListTables(&error) || !backend_.LoadColumns(table_, &error))
                return Failed(QelStatusFailed, "The fields could not be read: " + error, why);
            return 0;
        }

        uint32_t Prepare(const std::vector<int> &target, std::string *) override
        {
            target_ = target;
            // A batch's rows have the same columns: a counter left empty is
            // numbered by the data source.
            // Without a number of the server's, as many as a statement's
            // parameters allow (about 30,000), at most a thousand.
            perBatch_ =
                dialect_.importBatch > 0
                    ? dialect_.importBatch
                    : std::max<size_t>(
                          1, std::min<size_t>(1000, 30000 / std::max<size_t>(target.size(), 1)));
            return 0;
        }

        uint32_t AddRow(std::vector<std::string> &values, size_t line, uint32_t *stored,
                        std::string *why) override
        {
            *stored = 0;
            rowColumns_.clear();
            rowParams_.clear();
            for (size_t c = 0; c < values.size(); ++c) {
                if (target_[c] < 0)
                    continue;
                const OdbcColumn &column = table_->columns[size_t(target_[c])];
                if ((column.info & QelFieldAutoUnique) && values[c].empty())
                    continue; // the data source numbers it
                // A computed column's value follows from the others (an
                // export of the table writes it): the database computes it.
                if (column.computed)
                    continue;
                FormValue form;
                form.text = values[c];
                Value text;
                std::string bad;
                if (!ToColumnText(form, column, &text, &bad))
                    return Failed(QelStatusBadValue, LinesText(line) + bad, why);
                rowColumns_.push_back(size_t(target_[c]));
                rowParams_.push_back(table_->ParamFor(size_t(target_[c]), text));
            }
            if (batchRows_ > 0 &&
                (rowColumns_ != batchColumns_ || batchRows_ >= perBatch_ || batchColumns_.empty()))
                if (uint32_t status = Flush(stored, why))
                    return status;
            if (batchRows_ == 0) {
                batchColumns_ = rowColumns_;
                batchLine_ = line;
            }
            for (Param &param : rowParams_)
                batch_.push_back(std::move(param));
            ++batchRows_;
            return 0;
        }

        uint32_t Commit(uint32_t *stored, std::string *why) override
        {
            if (uint32_t status = Flush(stored, why))
                return status;
            prepared_.clear();
            std::string error;
            if (!connection_.EndTransaction(true, &error))
                return Failed(QelStatusFailed, "The import could not be stored: " + error, why);
            return 0;
        }

        void RollBack() override
        {
            connection_.EndTransaction(false, nullptr);
            if (defining_) {
                backend_.CatalogChanged();
                std::string ignored;
                backend_.ListTables(&ignored);
                table_->quoted.clear();
                table_->columns.clear();
                backend_.LoadColumns(table_, &ignored);
            }
        }

    private:
        static uint32_t Failed(uint32_t status, std::string text, std::string *why)
        {
            *why = std::move(text);
            return status;
        }

        // Stores the rows held back: *stored says how many.
        uint32_t Flush(uint32_t *stored, std::string *why)
        {
            *stored = 0;
            if (batchRows_ == 0)
                return 0;
            std::string names, marks, sql;
            for (size_t column : batchColumns_) {
                names += (names.empty() ? "" : ", ") + table_->columns[column].quoted;
                marks += (marks.empty() ? "(" : ", ") + table_->columns[column].mark;
            }
            std::vector<Param> arrays; // PostgreSQL: one array of each column's values
            if (batchColumns_.empty()) {
                sql = InsertSql(dialect_, table_->quoted, "", "");
            } else if (dialect_.importArrays) {
                // The server parses one short statement whatever the batch's
                // size: the values travel as one array literal per column,
                // unnested into rows.
                std::string unnest, elements, aliases;
                for (size_t c = 0; c < batchColumns_.size(); ++c) {
                    const OdbcColumn &column = table_->columns[batchColumns_[c]];
                    std::string literal = "{";
                    for (size_t row = 0; row < batchRows_; ++row) {
                        const Param &given = batch_[row * batchColumns_.size() + c];
                        const Value &value = given.text;
                        if (row > 0)
                            literal += ',';
                        if (!value) {
                            literal += "NULL";
                            continue;
                        }
                        literal += '"';
                        if (given.binary)
                            literal += "\\\\x"; // bytea's hex form, its backslash escaped
                        for (char ch : *value) {
                            if (ch == '"' || ch == '\\')
                                literal += '\\';
                            literal += ch;
                        }
                        literal += '"';
                    }
                    literal += "}";
                    Param param;
                    param.text = std::move(literal);
                    param.sqlType = SQL_LONGVARCHAR;
                    arrays.push_back(std::move(param));
                    // Text arrays, each element cast to the column's type:
                    // an array column's values are arrays themselves, which
                    // no array of arrays could carry (unnest flattens it).
                    const std::string name = "c" + std::to_string(c);
                    unnest += (unnest.empty() ? "" : ", ") + std::string("CAST(? AS text[])");
                    elements += (elements.empty() ? "" : ", ") + std::string("CAST(") + name +
                                " AS " + connection_.Quote(ArrayElementType(column.typeName)) + ")";
                    aliases += (aliases.empty() ? "" : ", ") + name;
                }
                sql = "INSERT INTO " + table_->quoted + " (" + names + ") SELECT " + elements +
                      " FROM unnest(" + unnest + ") AS qel_rows(" + aliases + ")";
            } else {
                marks += ")";
                sql = "INSERT INTO " + table_->quoted + " (" + names + ") VALUES " + marks;
                for (size_t row = 1; row < batchRows_; ++row)
                    sql += ", " + marks;
            }
            OdbcStatement &statement = prepared_[sql];
            std::vector<SQLLEN> indicators;
            std::string error;
            if (!Run(connection_, &statement, sql, arrays.empty() ? batch_ : arrays, &indicators,
                     &error)) {
                const std::string lines = LinesText(batchLine_, batchRows_);
                std::string state = statement ? SqlState(SQL_HANDLE_STMT, statement.get()) : "";
                if (IsUniqueViolation(state, error))
                    return Failed(QelStatusNotUnique,
                                  lines + "a value for a unique field is already in use: " + error,
                                  why);
                return Failed(QelStatusFailed, lines + "the records could not be stored: " + error,
                              why);
            }
            SQLLEN rows = SQLLEN(batchRows_);
            SQLRowCount(statement.get(), &rows);
            if (rows >= 0 && size_t(rows) < batchRows_) {
                NoRowsStored(&error);
                return Failed(QelStatusFailed,
                              LinesText(batchLine_, batchRows_) +
                                  "the records could not be stored: " + error,
                              why);
            }
            SQLFreeStmt(statement.get(), SQL_CLOSE);
            SQLFreeStmt(statement.get(), SQL_RESET_PARAMS);
            *stored = uint32_t(batchRows_);
            batch_.clear();
            batchRows_ = 0;
            return 0;
        }

        OdbcBackend &backend_;
        OdbcConnection &connection_;
        OdbcTable *table_;
        const OdbcDialect &dialect_;
        bool begun_ = false, defining_ = false;
        std::vector<ColumnGuess> guesses_;     // of each column, when defining
        std::vector<std::string> definitions_; // the columns to define
        std::vector<int> target_;              // the column of each of the file's columns
        size_t perBatch_ = 1;
        std::map<std::string, OdbcStatement> prepared_;
        std::vector<size_t> batchColumns_; // table columns of the batch's rows
        std::vector<Param> batch_;
        size_t batchRows_ = 0, batchLine_ = 0;
        std::vector<size_t> rowColumns_;
        std::vector<Param> rowParams_;
    };

    uint32_t status;
    {
        Sink sink(*this, table);
        status = RunImport(import, sink, count, &why);
    }
    return status != 0 ? Fail(handle, status, why) : 0;
}

} // namespace qelhost
