// migrate.cpp: moving a site's internal databases to an ODBC data source.
//
// Each internal database becomes a table of the same name: a QELIDFIELD
// column numbered by the data source (the record IDs the pages link to are
// carried over), then one column per field with its type, its index and its
// unique flag, made through the ODBC backend the tags use. The records go
// over as one import (one transaction) of the database's export, with the
// IDs in it; afterwards the data source's numbering continues from the
// internal high-water marks, so an ID freed by a deletion is never given
// again. A database whose copy fails or whose record count differs is
// removed from the data source again; nothing is changed on the site.
#include "server/cli/admin_commands/migrate.h"

#include <cctype>

#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "server/cli/admin_commands/command_target.h"
#include "server/cli/admin_commands/progress.h"
#include "server/common/temporary_files.h"
#include "server/engine/engine.h"
#include "server/engine/export_file.h"
#include "server/engine/internal_backend.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_connection.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/engine/transfer_progress.h"
#include "server/site/settings.h"

namespace fs = std::filesystem;

namespace qelhost {

namespace {

constexpr const char *kIdName = "QELIDFIELD";

int Failure(const std::string &message)
{
    std::fprintf(stderr, "qelhost: %s\n", message.c_str());
    return 1;
}

// The password of --user: asked without echo on a terminal, else one line
// of standard input (so scripts need not put it on the command line).
std::string ReadPassword(const std::string &user)
{
    std::string line;
    bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Password of %s: ", user.c_str());
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// A text as an SQL string literal.
std::string Literal(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The high-water marks of one internal database: its last record ID and
// the last value of each counter field, whichever is larger of the stored
// mark and the largest value present.
struct HighWater {
    int64_t lastId = 0;
    std::vector<std::pair<std::string, int64_t>> counters; // field name, last value
};

bool ReadHighWater(sqlite3 *db, const std::string &name, HighWater *marks, std::string *error)
{
    auto single = [&](const std::string &sql, int64_t *value) {
        Statement statement = Statement::PrepareOnce(db, sql, error);
        if (!statement)
            return false;
        if (statement.Step() != SQLITE_ROW) {
            *error = sqlite3_errmsg(db);
            return false;
        }
        *value = statement.ColumnInt(0);
        return true;
    };
    std::string id, table;
    int64_t lastId = 0;
    {
        Statement database = Statement::PrepareOnce(
            db, "SELECT id, table_name, last_id FROM qel_databases WHERE name = ?", error);
        if (!database)
            return false;
        database.Bind(1, name);
        if (database.Step() != SQLITE_ROW) {
            *error = "the database " + name + " is not in the catalog";
            return false;
        }
        id = std::to_string(database.ColumnInt(0));
        table = database.ColumnText(1);
        lastId = database.ColumnInt(2);
    }
    // Table and column names are the engine's own (never a user's text).
    int64_t largest = 0;
    if (!single("SELECT coalesce(max(qel_id), 0) FROM " + table, &largest))
        return false;
    marks->lastId = std::max(lastId, largest);
    Statement fields = Statement::PrepareOnce(
        db,
        "SELECT name, column_name, last_value, info FROM qel_fields WHERE database_id = " + id +
            " ORDER BY position",
        error);
    if (!fields)
        return false;
    while (fields.Step() == SQLITE_ROW) {
        if (!(uint32_t(fields.ColumnInt(3)) & QelFieldAutoUnique))
            continue;
        const std::string field = fields.ColumnText(0), column = fields.ColumnText(1);
        int64_t last = fields.ColumnInt(2), present = 0;
        if (!single("SELECT coalesce(max(" + column + "), 0) FROM " + table, &present))
            return false;
        marks->counters.emplace_back(field, std::max(last, present));
    }
    return true;
}

// Lets the data source's numbering of a column continue after last.
bool ContinueNumbering(OdbcConnection &connection, const std::string &table,
                       const std::string &column, int64_t last, std::string *warning)
{
    if (last <= 0)
        return true;
    std::string error;
    if (connection.DbmsName() == "PostgreSQL") {
        std::string quotedTable = connection.Quote(table);
        if (connection.Exec("SELECT setval(pg_get_serial_sequence(" + Literal(quotedTable) + ", " +
                                Literal(column) + "), " + std::to_string(last) + ")",
                            &error))
            return true;
    } else if (connection.Exec("ALTER TABLE " + connection.Quote(table) + " ALTER COLUMN " +
                                   connection.Quote(column) + " RESTART WITH " +
                                   std::to_string(last + 1),
                               &error)) {
        return true;
    }
    *warning = "the numbering of " + table + "." + column + " could not be set to continue after " +
               std::to_string(last) + (error.empty() ? "" : ": " + error);
    return false;
}

struct Migration {
    InternalBackend &internal;
    OdbcBackend &target;
    OdbcConnection &raw; // for what the backend has no service for (the numbering)
    sqlite3 *site;       // the site's file, for the high-water marks
    fs::path scratch;    // a folder for the export files
};

// Copies one database; false with *error (the copy then removed again).
bool MigrateDatabase(Migration &m, const std::string &name, uint32_t *copied, std::string *error)
{
    uint32_t source = 0;
    if (m.internal.OpenDatabase(name, QelAccessShared, kIdName, &source) != 0) {
        *error = m.internal.ErrorText(0);
        return false;
    }
    struct CloseSource {
        InternalBackend &backend;
        uint32_t handle;
        ~CloseSource() { backend.CloseDatabase(handle); }
    } closeSource{m.internal, source};
    uint32_t fieldCount = 0, records = 0;
    std::vector<std::pair<std::string, uint32_t>> fields;
    if (m.internal.CountFields(source, &fieldCount) != 0 ||
        m.internal.CountRecords(source, &records) != 0) {
        *error = m.internal.ErrorText(source);
        return false;
    }
    std::string list = kIdName;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        std::string field;
        uint32_t info = 0;
        if (m.internal.GetFieldAt(source, i, &field, &info) != 0) {
            *error = m.internal.ErrorText(source);
            return false;
        }
        if (ToLowerAscii(field) == ToLowerAscii(kIdName))
            continue; // a real ID field goes first below
        fields.emplace_back(field, info);
        list += "," + field;
    }
    HighWater marks;
    if (!ReadHighWater(m.site, name, &marks, error))
        return false;

    // The table, its ID column first, then the fields in order.
    uint32_t handle = 0;
    if (m.target.OpenDatabase(name, QelAccessExclusive, kIdName, &handle) != 0) {
        *error = m.target.ErrorText(0);
        return false;
    }
    bool made = false;
    auto fail = [&](const std::string &why) {
        *error = why;
        m.target.CloseDatabase(handle);
        if (made)
            m.target.DeleteDatabase(name);
        return false;
    };
    const uint32_t counter = (uint32_t(QelTypeUInteger) << QelFieldTypeShift) | QelFieldAutoUnique |
                             QelFieldIndexed | QelFieldUnique;
    if (m.target.AddField(handle, kIdName, counter) != 0)
        return fail(m.target.ErrorText(handle));
    made = true;
    for (const auto &[field, info] : fields) {
        // A number column as wide as the internal numbers (75 digits, 25 of
        // them after the point), so that no value is rounded on the way.
        uint32_t declared = TypeCode(info) == QelTypeNumber
                                ? (info & ~uint32_t(QelFieldSizeMask)) | uint32_t(kDecimalDigits)
                                : info;
        if (m.target.AddField(handle, field, declared) != 0)
            return fail(m.target.ErrorText(handle));
    }

    // The records, with their IDs, in one import.
    TemporaryFile file(m.scratch / "migrate.csv"); // removed however this ends
    uint32_t exported = 0;
    uint32_t status = m.internal.Search(source, "");
    if (status == 0)
        status = m.internal.ExportRecords(source, file.Path(), list, &exported);
    if (status != 0)
        return fail("the records could not be read: " + m.internal.ErrorText(source));
    Progress progress("migrate " + name, exported, "records", isatty(STDERR_FILENO) != 0);
    uint32_t imported = 0;
    RunWithProgress(&progress, [&](std::atomic<uint64_t> *done) {
        SetThreadTransferCounter(done);
        status = m.target.ImportRecords(handle, file.Path(), &imported);
        SetThreadTransferCounter(nullptr);
    });
    if (status != 0)
        return fail("the records could not be stored: " + m.target.ErrorText(handle));

    // The counts must agree, and the numbering continue where it stopped.
    uint32_t stored = 0;
    if (m.target.CountRecords(handle, &stored) != 0)
        return fail(m.target.ErrorText(handle));
    if (stored != records || imported != records)
        return fail("the data source holds " + std::to_string(stored) + " records instead of " +
                    std::to_string(records));
    m.target.CloseDatabase(handle);
    std::string warning;
    if (!ContinueNumbering(m.raw, name, kIdName, marks.lastId, &warning))
        std::fprintf(stderr, "qelhost: warning: %s\n", warning.c_str());
    for (const auto &[field, last] : marks.counters)
        if (!ContinueNumbering(m.raw, name, field, last, &warning))
            std::fprintf(stderr, "qelhost: warning: %s\n", warning.c_str());
    *copied = records;
    return true;
}

} // namespace

int RunMigrate(const std::vector<std::string> &args)
{
    std::string siteFolder, dataSource, user;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--to" || args[i] == "--user") && i + 1 < args.size()) {
            (args[i] == "--to" ? dataSource : user) = args[i + 1];
            ++i;
        } else if (siteFolder.empty() && args[i].compare(0, 2, "--") != 0) {
            siteFolder = args[i];
        } else {
            std::fprintf(
                stderr,
                "qelhost: bad argument %s\nusage:\n  qelhost migrate SITE --to DATASOURCE [--user USER]\n",
                args[i].c_str());
            return 2;
        }
    }
    if (siteFolder.empty() || dataSource.empty()) {
        std::fprintf(stderr, "qelhost: migrate needs SITE and --to DATASOURCE\n"
                             "usage:\n  qelhost migrate SITE --to DATASOURCE [--user USER]\n");
        return 2;
    }
    if (dataSource.find(',') != std::string::npos || user.find(',') != std::string::npos)
        return Failure("a data source or user name cannot hold a comma");
    SiteSettings settings;
    std::string error;
    if (!LoadExistingSite(siteFolder, &settings, &error))
        return Failure(error);
    std::error_code ec;
    if (!fs::is_regular_file(settings.DatabaseFile(), ec))
        return Failure("the site has no internal databases");

    std::string password = user.empty() ? "" : ReadPassword(user);
    std::string connectionText =
        dataSource + (user.empty() ? "" : "," + user + (password.empty() ? "" : "," + password));
    DataSourceLogin login;
    SplitConnectionText(connectionText, &login);
    // The command's own data sources, with the default options.
    std::shared_ptr<OdbcDataSources> sources = OdbcDataSources::Make(OdbcOptions());
    std::unique_ptr<OdbcConnection> raw = sources->Connect(login, &error);
    if (!raw) {
        // The text already names the data source and says it was not reached.
        if (!error.empty())
            error[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(error[0])));
        return Failure(error);
    }
    OdbcBackend target(sources, connectionText);
    std::fill(password.begin(), password.end(), '\0');
    std::fill(connectionText.begin(), connectionText.end(), '\0');
    if (!target.Ready())
        return Failure(target.ErrorText(0));

    std::shared_ptr<Engine> engine =
        OpenEngine({settings.DatabaseFile(), settings.transferFolder}, &error);
    if (!engine)
        return Failure(error);
    InternalBackend internal(engine);
    if (!internal.Ready())
        return Failure(internal.ErrorText(0));
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> site(
        OpenSiteConnection(settings.DatabaseFile(), &error), sqlite3_close);
    if (!site)
        return Failure(error);

    // Every name first: nothing is copied when any table is there already.
    uint32_t count = 0;
    if (internal.CountDatabases(&count) != 0)
        return Failure(internal.ErrorText(0));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        if (internal.GetDatabaseNameAt(i, &name) != 0)
            return Failure(internal.ErrorText(0));
        names.push_back(name);
    }
    uint32_t tables = 0;
    if (target.CountDatabases(&tables) != 0)
        return Failure(target.ErrorText(0));
    for (uint32_t i = 0; i < tables; ++i) {
        std::string table;
        if (target.GetDatabaseNameAt(i, &table) != 0)
            return Failure(target.ErrorText(0));
        for (const std::string &name : names)
            if (ToLowerAscii(name) == ToLowerAscii(table))
                return Failure("the data source " + dataSource + " has a table " + table +
                               " already; nothing was copied");
    }
    Migration migration{internal, target, *raw, site.get(), settings.stateFolder};
    int failed = 0;
    for (const std::string &name : names) {
        uint32_t copied = 0;
        if (MigrateDatabase(migration, name, &copied, &error)) {
            std::printf("qelhost: %s: %u record%s copied and counted\n", name.c_str(), copied,
                        copied == 1 ? "" : "s");
        } else {
            std::fprintf(stderr, "qelhost: %s was not copied: %s\n", name.c_str(), error.c_str());
            ++failed;
        }
    }
    std::fflush(stdout);
    if (failed)
        return 1;
    std::printf(
        "qelhost: %zu database%s copied to %s; set default_data_source = %s to serve them from there\n",
        names.size(), names.size() == 1 ? "" : "s", dataSource.c_str(), dataSource.c_str());
    return 0;
}

} // namespace qelhost
