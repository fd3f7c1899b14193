// admin_commands.cpp: db list, db export, db import, backup and restore.
//
// The database commands use the internal backend the tags use, so the CSV
// rules (quoting, types, line numbers in errors, one transaction per
// import) are the tags' own. They open the site's SQLite file beside a
// running server: SQLite's own locking (WAL) keeps both consistent.
#include "server/cli/admin_commands/admin_commands.h"

#include "server/cli/command_help.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "server/cli/admin_commands/command_target.h"
#include "server/cli/admin_commands/migrate.h"
#include "server/cli/admin_commands/progress.h"
#include "server/cli/admin_commands/serve_lock.h"
#include "server/cli/admin_commands/stop_signals.h"
#include "server/common/file_access.h"
#include "server/common/temporary_files.h"
#include "server/engine/csv.h"
#include "server/engine/engine.h"
#include "server/engine/export_file.h"
#include "server/engine/internal_backend.h"
#include "server/engine/transfer_progress.h"
#include "server/site/settings.h"

namespace fs = std::filesystem;

namespace qelhost {

namespace {

// Prints the message with the command summary and returns exit status 2, which sets a wrongly
// typed command apart from one that ran and failed (Failure, 1). Both return their status so that
// a caller can report and leave in one statement.
int Usage(const std::string &message)
{
    std::fprintf(stderr, "qelhost: %s\nusage:\n%s", message.c_str(), UsageLines().c_str());
    return 2;
}

int Failure(const std::string &message)
{
    std::fprintf(stderr, "qelhost: %s\n", message.c_str());
    return 1;
}

// Asks about standard error rather than standard output, so redirecting a command's results into a
// file does not change the answer given to Progress.
bool Terminal()
{
    return isatty(STDERR_FILENO) != 0;
}

// Reports its own error, so callers return 1 on false without printing anything more.
bool LoadSite(const std::string &folder, SiteSettings *settings)
{
    std::string error;
    if (!LoadExistingSite(folder, settings, &error)) {
        Failure(error);
        return false;
    }
    return true;
}

// The site's internal databases, as the tags reach them.
struct SiteDatabases {
    // Declared before backend, which is built on it; members are destroyed in reverse order, so
    // the backend goes first.
    std::shared_ptr<Engine> engine;
    std::unique_ptr<InternalBackend> backend;

    // The steps depend on each other: the site's files are prepared, the engine is opened on them,
    // and the backend is built on the engine. On false, *error is what the caller prints, and
    // Ready gives no text of its own here, hence the fixed message.
    bool Open(const SiteSettings &settings, std::string *error)
    {
        if (!PrepareSiteFiles(settings, error))
            return false;
        engine = OpenEngine({settings.DatabaseFile(), settings.transferFolder}, error);
        if (!engine)
            return false;
        backend = std::make_unique<InternalBackend>(engine);
        if (!backend->Ready()) {
            *error = "the site's database file could not be opened";
            return false;
        }
        return true;
    }
};

// Builds the description that db list prints after a field's name: the type, a length limit for
// text fields only, then the flags in a fixed order.
std::string DescribeField(uint32_t info)
{
    uint32_t type = TypeCode(info);
    std::string text = TypeName(type);
    if (type == QelTypeText)
        text += "(" + std::to_string(TextLimit(info)) + ")";
    if (info & QelFieldAutoUnique)
        text += " auto-unique";
    // Unique hides indexed: a field with both flags is listed as " unique" alone. Auto-unique is
    // tested separately, so it can appear together with either.
    if (info & QelFieldUnique)
        text += " unique";
    else if (info & QelFieldIndexed)
        text += " indexed";
    if (info & QelFieldCaseSensitive)
        text += " case-sensitive";
    return text;
}

// Lists each database with its record and field counts, then its fields. The first error ends the
// command with status 1, and what was printed before it stays printed.
int DbList(const SiteSettings &settings)
{
    SiteDatabases site;
    std::string error;
    if (!site.Open(settings, &error))
        return Failure(error);
    DatabaseBackend &db = *site.backend;
    uint32_t count = 0;
    if (db.CountDatabases(&count) != 0)
        return Failure(db.ErrorText(0));
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        uint32_t handle = 0, fields = 0, records = 0;
        // The name is read by position and then used to open the database, because the counts and
        // fields are asked of a handle. Shared access is enough, as nothing is changed.
        if (db.GetDatabaseNameAt(i, &name) != 0 ||
            db.OpenDatabase(name, QelAccessShared, "", &handle) != 0)
            return Failure(db.ErrorText(0));
        if (db.CountFields(handle, &fields) != 0 || db.CountRecords(handle, &records) != 0)
            return Failure(db.ErrorText(handle));
        std::printf("%s: %u record%s, %u field%s\n", name.c_str(), records, records == 1 ? "" : "s",
                    fields, fields == 1 ? "" : "s");
        for (uint32_t f = 0; f < fields; ++f) {
            std::string field;
            uint32_t info = 0;
            if (db.GetFieldAt(handle, f, &field, &info) != 0)
                return Failure(db.ErrorText(handle));
            std::printf("  %s %s\n", field.c_str(), DescribeField(info).c_str());
        }
        // Closed inside the loop, so only one database is held open at a time however many the
        // site has.
        db.CloseDatabase(handle);
    }
    if (count == 0)
        std::printf("(no databases)\n");
    return std::ferror(stdout) ? 1 : 0;
}

// Counts the records of a CSV file (without its header row); false with
// *error when the file cannot be read or is malformed.
bool CountCsvRecords(const fs::path &path, uint64_t *count, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "the file " + path.string() + " could not be opened: " + std::strerror(errno);
        return false;
    }
    // The reader pulls its bytes through this callback, so the file is read in pieces and must
    // stay open until the last call of Next.
    CsvReader reader(
        [file](char *buffer, size_t capacity) { return std::fread(buffer, 1, capacity, file); });
    std::vector<std::string> values;
    uint64_t records = 0;
    while (reader.Next(&values))
        ++records;
    std::fclose(file);
    // Next returns false both at the end of the file and on malformed input, so the error text has
    // to be looked at before the count is believed. *count stays untouched on failure.
    if (!reader.Error().empty()) {
        *error = reader.Error();
        return false;
    }
    *count = records > 0 ? records - 1 : 0;
    return true;
}

// Serves both directions of db export and db import. Everything that can refuse the command, such
// as the target, the CSV file's form, the database's name or records already present, is tested
// before the transfer starts.
int DbTransfer(const SiteSettings &settings, bool isExport, const std::string &name,
               const fs::path &given)
{
    std::string error;
    if (given.empty())
        return Failure(std::string("no file was named: name the CSV file to ") +
                       (isExport ? "write" : "read"));
    std::error_code ec;
    // An import uses this absolute path; an export has it replaced by the one CheckCommandTarget
    // settles on. Messages at the end still show the path as it was typed.
    fs::path file = fs::absolute(given, ec);
    if (ec)
        return Failure(given.string() + " cannot be found: " + ec.message());
    if (isExport) {
        // The target is tested before the site's databases are opened, so an unusable file name
        // costs nothing. Leftovers of earlier runs are removed only after the target has passed.
        if (!CheckCommandTarget(settings, given, &file, &error))
            return Failure(error);
        RemoveLeftovers(file);
    }
    SiteDatabases site;
    if (!site.Open(settings, &error))
        return Failure(error);
    DatabaseBackend &db = *site.backend;
    uint64_t total = 0;
    if (!isExport) {
        // Reads the whole file once before the import reads it again. That gives the progress its
        // total and refuses a malformed file before the database is opened.
        if (!CountCsvRecords(file, &total, &error))
            return Failure(error);
    } else {
        // An export of a database that does not exist would make an empty file.
        uint32_t count = 0;
        bool found = false;
        if (db.CountDatabases(&count) != 0)
            return Failure(db.ErrorText(0));
        // Names are compared without regard to ASCII letter case, so "orders" finds "Orders". A
        // name that cannot be read is passed over, and the search ends at the first match.
        for (uint32_t i = 0; i < count && !found; ++i) {
            std::string existing;
            if (db.GetDatabaseNameAt(i, &existing) == 0)
                found = ToLowerAscii(existing) == ToLowerAscii(name);
        }
        if (!found)
            return Failure("the site has no database named " + name);
    }
    uint32_t handle = 0;
    // An import asks for exclusive access because it writes, an export for shared access because
    // it only reads.
    if (db.OpenDatabase(name, isExport ? QelAccessShared : QelAccessExclusive, "", &handle) != 0)
        return Failure(db.ErrorText(0));
    uint32_t records = 0;
    if (db.CountRecords(handle, &records) != 0)
        return Failure(db.ErrorText(handle));
    // The test is made on the handle the import will use. A database with even one record is
    // refused, so imported rows are never mixed with existing ones by this command.
    if (!isExport && records > 0)
        return Failure("the database " + name + " has " + std::to_string(records) +
                       " records; import goes only into a new or empty database");
    // An export's total is known only once the database is open, and it must be set before
    // Progress is constructed with it.
    if (isExport)
        total = records;
    uint32_t status = 0, count = 0;
    Progress progress((isExport ? "export " : "import ") + name, total, "records", Terminal());
    RunWithProgress(&progress, [&](std::atomic<uint64_t> *done) {
        // The counter belongs to a thread, so it is set and cleared inside the work itself, on the
        // thread that runs the transfer. Clearing it keeps later transfers on that thread from
        // counting into this command's progress.
        SetThreadTransferCounter(done);
        if (isExport) {
            // The export works on the same handle as the search before it and runs only if that
            // search succeeded; either failure ends up in status and is reported after the
            // progress is done.
            status = db.Search(handle, "");
            if (status == 0)
                status = db.ExportRecords(handle, file, "", &count);
        } else {
            status = db.ImportRecords(handle, file, &count);
        }
        SetThreadTransferCounter(nullptr);
    });
    if (status != 0)
        return Failure(db.ErrorText(handle));
    db.CloseDatabase(handle);
    if (isExport)
        GiveToSite(settings, file, true);
    std::printf("qelhost: %s %u record%s %s %s\n", isExport ? "exported" : "imported", count,
                count == 1 ? "" : "s", isExport ? "to" : "into",
                isExport ? given.c_str() : name.c_str());
    return 0;
}

// Lets unique_ptr close a connection on each way out of a function. Statements have to be
// finalized before that, since sqlite3_close refuses a connection that still has some.
struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// PRAGMA integrity_check of a file opened as the engine opens it (with its
// collation, which the indexes of number fields need).
bool CheckIntegrity(sqlite3 *db, std::string *error)
{
    std::string result;
    {
        Statement check = Statement::PrepareOnce(db, "PRAGMA integrity_check", error);
        if (!check)
            return false;
        // A sound file yields the single row "ok", a damaged one a row for each problem. Joining
        // the rows with "; " means that several rows can never compare equal to "ok", and no row
        // at all leaves the text empty, which also fails.
        while (check.Step() == SQLITE_ROW) {
            if (!result.empty())
                result += "; ";
            result += check.ColumnText(0);
        }
    } // finalized here, before SQLite's message is read
    if (result != "ok") {
        *error = "the integrity check failed: " +
                 (result.empty() ? std::string(sqlite3_errmsg(db)) : result);
        return false;
    }
    // A file of another program is not a site's database file.
    const bool catalog = bool(
        Statement::PrepareOnce(db, "SELECT 1 FROM qel_databases, qel_fields LIMIT 1", nullptr));
    if (!catalog) {
        *error = "it holds no catalog of internal databases";
        return false;
    }
    return true;
}

// Copies source into destination with the online backup API, a hundred
// pages a step, showing the progress. The source's snapshot is held by a
// read transaction for the whole copy, so pages written meanwhile by the
// server do not restart it and the copy is of one moment.
bool CopyDatabase(sqlite3 *source, sqlite3 *destination, const std::string &label,
                  std::string *error)
{
    // BEGIN alone takes no lock in SQLite; the SELECT after it is the first read and is what fixes
    // the snapshot. Without it the transaction would not yet hold back changes from the copy.
    if (sqlite3_exec(source, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        *error = sqlite3_errmsg(source);
        return false;
    }
    sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) {
        *error = sqlite3_errmsg(destination);
        sqlite3_exec(source, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    int rc = sqlite3_backup_step(backup, 0); // sets the page count
    Progress progress(label, uint64_t(sqlite3_backup_pagecount(backup)), "pages", Terminal());
    // Busy and locked are passing states: the loop waits 20 ms and tries the same step again. Any
    // other code, SQLITE_DONE included, ends it.
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (rc != SQLITE_OK)
            sqlite3_sleep(20);
        rc = sqlite3_backup_step(backup, 100);
        // Pages done are the total less those remaining. For a file of 250 pages the steps report
        // 100, 200 and 250, and the third returns SQLITE_DONE.
        progress.Update(
            uint64_t(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup)));
    }
    progress.Finish(uint64_t(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup)));
    // Finishing an incomplete backup rolls back what was written to the destination, so its former
    // content remains. The result is judged by the rc saved from the last step, and the read
    // transaction on the source ends on failure too.
    sqlite3_backup_finish(backup);
    sqlite3_exec(source, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_DONE) {
        *error = sqlite3_errstr(rc);
        return false;
    }
    return true;
}

// Writes a copy of the site's database file, whole and checked, to target
// (a file a command may write): into a temporary file beside it, renamed
// over it only when sound, then given to the site's owner.
bool WriteCopy(const SiteSettings &settings, const fs::path &target, const std::string &label,
               std::string *error)
{
    SqliteHandle source(OpenSiteConnection(settings.DatabaseFile(), error));
    if (!source)
        return false;
    // Created beside the target so that the rename below stays within one file system, where it
    // replaces the old file in one step.
    TemporaryFile temporary(target);
    bool ok = false;
    {
        // The inner block closes the copy's connection before the rename, so that SQLite no longer
        // has the file open when it takes its final name.
        SqliteHandle copy(OpenSiteConnection(temporary.Path(), error));
        if (copy && CopyDatabase(source.get(), copy.get(), label, error)) {
            // One self-contained file, without a write-ahead log beside it.
            ok = sqlite3_exec(copy.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr,
                              nullptr) == SQLITE_OK &&
                 CheckIntegrity(copy.get(), error);
            // CheckIntegrity explains its own failures; an empty text here means the journal mode
            // could not be changed, so SQLite's message is taken while the connection still
            // exists.
            if (!ok && error->empty())
                *error = sqlite3_errmsg(copy.get());
        }
    }
    source.reset();
    if (!ok)
        return false;
    std::error_code ec;
    // Until this line the target has not been touched: a failed copy or check leaves an earlier
    // backup under that name as it was.
    fs::rename(temporary.Path(), target, ec);
    if (ec) {
        *error =
            target.string() + " could not be replaced: " + DescribeWriteFailure(target, ec.value());
        return false;
    }
    // After the rename the temporary name no longer stands for a file of this command, so the
    // guard gives it up.
    temporary.Release();
    GiveToSite(settings, target, true);
    return true;
}

int Backup(const SiteSettings &settings, const fs::path &given)
{
    std::error_code ec;
    if (!fs::is_regular_file(settings.DatabaseFile(), ec))
        return Failure("the site " + settings.siteRoot.string() + " has no database file yet");
    fs::path target;
    std::string error;
    if (!CheckCommandTarget(settings, given, &target, &error))
        return Failure(error);
    // Comes after the check of the target, so nothing is removed beside a file this command may
    // not write.
    RemoveLeftovers(target);
    if (!WriteCopy(settings, target, "backup", &error))
        return Failure("the backup failed: " + error);
    std::printf("qelhost: backed up %s to %s (integrity check: ok)\n",
                settings.DatabaseFile().c_str(), given.c_str());
    return 0;
}

// Where restore keeps the databases it replaces: beside them, named after
// the time ("databases.sqlite.before-restore-20260103T104800Z").
fs::path KeptFileName(const fs::path &database)
{
    char stamp[32];
    // The stamp is in UTC, so names sort by time whatever the machine's time zone. It takes 16
    // characters and a terminator, which the 32 bytes hold.
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    fs::path kept = database.string() + ".before-restore-" + stamp;
    std::error_code ec;
    // Two restores within one second would get the same stamp; the second then ends in "-2", the
    // next in "-3", so an earlier kept file is not overwritten.
    for (int n = 2; fs::exists(kept, ec); ++n)
        kept = database.string() + ".before-restore-" + stamp + "-" + std::to_string(n);
    return kept;
}

// Works in an order that leaves the site's databases alone until the end: take the lock, check a
// copy of the backup, keep the present databases, and only then copy the backup's content in.
int Restore(const SiteSettings &settings, const fs::path &backupFile, bool force)
{
    // Held by this local until the function returns, so it covers the whole restore. With --force
    // the command goes on even when the lock was not obtained.
    SiteLock lock(settings.stateFolder, SiteLock::kAlone);
    if (!lock.Held() && !force)
        return Failure("cannot restore: " + lock.Error() +
                       "; stop it first (or, when it is stopped and the lock "
                       "is wrongly held, use --force)");
    std::error_code ec;
    if (!fs::is_regular_file(backupFile, ec))
        return Failure("the backup file " + backupFile.string() + " is not a file");
    std::string error;
    // The backup is checked on a copy, so that it is never changed itself
    // (and the copy a killed restore left goes now).
    RemoveLeftovers(settings.DatabaseFile());
    // Declared before the connection opened on it, so on return the connection is closed first and
    // the temporary file goes after it.
    TemporaryFile checked(settings.DatabaseFile());
    fs::copy_file(backupFile, checked.Path(), fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Failure("the backup " + backupFile.string() + " could not be copied to " +
                       checked.Path().string() + " for its check: " + ec.message());
    SqliteHandle source(OpenSiteConnection(checked.Path(), &error));
    if (!source || !CheckIntegrity(source.get(), &error))
        return Failure("the backup " + backupFile.string() + " was not restored: " +
                       (error.empty() ? "it is not a database file" : error));
    // What it replaces is kept beside it first.
    fs::path kept;
    // A missing or zero-length database has nothing worth keeping, and kept then stays empty. If
    // the size cannot be read, file_size returns its largest value, so keeping is still attempted
    // and a failure there stops the restore.
    if (fs::is_regular_file(settings.DatabaseFile(), ec) &&
        fs::file_size(settings.DatabaseFile(), ec) > 0) {
        kept = KeptFileName(settings.DatabaseFile());
        if (!WriteCopy(settings, kept, "keep", &error))
            return Failure("nothing was restored: the databases it would replace could not be "
                           "kept in " +
                           kept.string() + ": " + error +
                           "; to restore without keeping them, move " +
                           settings.DatabaseFile().string() + " away first");
    }
    // Needed because the site may have no database file yet, a case in which the step above was
    // skipped.
    bool ok = PrepareSiteFiles(settings, &error);
    if (ok) {
        SqliteHandle destination(OpenSiteConnection(settings.DatabaseFile(), &error));
        // The content is copied through SQLite into the existing database instead of replacing the
        // file, so SQLite's own locking and rollback apply to the change.
        ok = destination && CopyDatabase(source.get(), destination.get(), "restore", &error);
    }
    if (!ok)
        return Failure(
            "the backup " + backupFile.string() + " was not restored: " + error +
            (kept.empty() ? "" : "; the databases as they were are kept in " + kept.string()));
    std::printf("qelhost: restored %s from %s\n", settings.DatabaseFile().c_str(),
                backupFile.c_str());
    if (!kept.empty())
        std::printf("qelhost: the databases it replaced are kept in %s\n", kept.c_str());
    return 0;
}

} // namespace

// Must name the same commands as RunAdminCommand handles; a name added only here would end there
// as an unknown command.
bool IsAdminCommand(const std::string &command)
{
    return command == "db" || command == "backup" || command == "restore" || command == "migrate";
}

int RunAdminCommand(const std::string &command, const std::vector<std::string> &args)
{
    // Called before any command runs, so it is in place before the first temporary file is
    // created.
    RemoveTemporariesOnStop();
    SiteSettings settings;
    if (command == "db") {
        if (args.empty())
            return Usage("db needs list, export or import");
        const std::string &what = args[0];
        if (what == "list") {
            if (args.size() != 2)
                return Usage("db list needs the site folder alone");
            if (!LoadSite(args[1], &settings))
                return 1;
            return DbList(settings);
        }
        if (what == "export" || what == "import") {
            // For db the arguments include the word after it: export, the site folder, the
            // database and the file make four. The count is tested before args[1] to args[3] are
            // read.
            if (args.size() != 4)
                return Usage("db " + what + " needs SITE DATABASE FILE.csv");
            if (!LoadSite(args[1], &settings))
                return 1;
            return DbTransfer(settings, what == "export", args[2], args[3]);
        }
        return Usage("unknown db command " + what);
    }
    if (command == "backup") {
        if (args.size() != 2)
            return Usage("backup needs SITE FILE");
        if (!LoadSite(args[0], &settings))
            return 1;
        return Backup(settings, args[1]);
    }
    if (command == "restore") {
        bool force = false;
        std::vector<std::string> rest;
        // The option may stand before, between or after the two paths, since it is taken out
        // before they are counted. Other commands do not know it and would count it as an ordinary
        // argument.
        for (const std::string &arg : args) {
            if (arg == "--force")
                force = true;
            else
                rest.push_back(arg);
        }
        if (rest.size() != 2)
            return Usage("restore needs SITE FILE");
        if (!LoadSite(rest[0], &settings))
            return 1;
        return Restore(settings, rest[1], force);
    }
    // Handed on with its arguments unread: unlike the commands above, migrate has neither its
    // argument count checked nor a site loaded here.
    if (command == "migrate")
        return RunMigrate(args);
    return Usage("unknown command " + command);
}

} // namespace qelhost
