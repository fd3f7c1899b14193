// engine.cpp: connection pool, SQLite set-up (WAL, collation, search
// functions, catalog tables) and the per-database locks.
#include "server/engine/engine.h"

#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <mutex>

#include "server/common/file_access.h"
#include "server/common/request_deadline.h"

namespace qelhost {
namespace {

// SQLite's global memory statistics take one process-wide lock on every
// allocation, which serialises the server's threads; the engine never reads
// them. This must happen before the library is first used, so it is done
// before the first connection (it has no effect if something else in the
// process initialised SQLite first).
void ConfigureLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}

// Decimal texts compare by value, so that indexes and orderings of number
// fields follow the numbers and not their spelling.
int DecimalCollation(void *, int aLength, const void *a, int bLength, const void *b)
{
    return CompareDecimalTexts(static_cast<const char *>(a), size_t(aLength),
                               static_cast<const char *>(b), size_t(bLength));
}

bool BytesEqual(const char *a, const char *b, size_t n, bool caseSensitive)
{
    if (caseSensitive)
        return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

// qel_contains(haystack, needle, caseSensitive) and its two siblings work on
// bytes, so single-byte texts with bytes 0x80-0xFF compare as they are.
enum class Match {
    Contains,
    Begins,
    Ends
};

template <Match kind>
void MatchFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    const char *hay = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    size_t hayLength = size_t(sqlite3_value_bytes(argv[0]));
    const char *needle = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    size_t needleLength = size_t(sqlite3_value_bytes(argv[1]));
    bool caseSensitive = sqlite3_value_int(argv[2]) != 0;
    if (!hay || !needle) {
        sqlite3_result_int(context, needle && needleLength == 0);
        return;
    }
    bool found = false;
    if (needleLength <= hayLength) {
        if (kind == Match::Begins) {
            found = BytesEqual(hay, needle, needleLength, caseSensitive);
        } else if (kind == Match::Ends) {
            found = BytesEqual(hay + hayLength - needleLength, needle, needleLength, caseSensitive);
        } else {
            for (size_t i = 0; i + needleLength <= hayLength && !found; ++i)
                found = BytesEqual(hay + i, needle, needleLength, caseSensitive);
        }
    }
    sqlite3_result_int(context, found ? 1 : 0);
}

const char *const kCatalogSchema =
    "CREATE TABLE IF NOT EXISTS qel_databases("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " table_name TEXT NOT NULL,"
    " last_id INTEGER NOT NULL DEFAULT 0,"
    " record_count INTEGER NOT NULL DEFAULT -1);"
    "CREATE TABLE IF NOT EXISTS qel_fields("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " database_id INTEGER NOT NULL,"
    " position INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " info INTEGER NOT NULL,"
    " column_name TEXT NOT NULL,"
    " last_value INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(database_id, name));"
    // Every change of the catalog's structure counts up its version, so that
    // a connection's copy of the catalog knows when it is out of date.
    "CREATE TABLE IF NOT EXISTS qel_catalog_version(version INTEGER NOT NULL);"
    "INSERT INTO qel_catalog_version SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM qel_catalog_version);"
    "CREATE TRIGGER IF NOT EXISTS qel_databases_added AFTER INSERT ON qel_databases"
    " BEGIN UPDATE qel_catalog_version SET version = version + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS qel_databases_removed AFTER DELETE ON qel_databases"
    " BEGIN UPDATE qel_catalog_version SET version = version + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS qel_databases_changed AFTER UPDATE OF id, name, table_name ON qel_databases"
    " BEGIN UPDATE qel_catalog_version SET version = version + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS qel_fields_added AFTER INSERT ON qel_fields"
    " BEGIN UPDATE qel_catalog_version SET version = version + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS qel_fields_removed AFTER DELETE ON qel_fields"
    " BEGIN UPDATE qel_catalog_version SET version = version + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS qel_fields_changed"
    " AFTER UPDATE OF id, database_id, position, name, info, column_name ON qel_fields"
    " BEGIN UPDATE qel_catalog_version SET version = version + 1; END;";

// Adds an integer column (a high-water mark, 0 by default) to a catalog
// table of a file made before the table had it.
void AddMissingColumn(sqlite3 *db, const char *table, const char *column, int defaultValue = 0)
{
    bool present = false;
    if (Statement columns =
            Statement::PrepareOnce(db, std::string("PRAGMA table_info(") + table + ")", nullptr)) {
        while (!present && columns.Step() == SQLITE_ROW)
            present = columns.ColumnText(1) == column;
    }
    if (!present)
        sqlite3_exec(db,
                     (std::string("ALTER TABLE ") + table + " ADD COLUMN " + column +
                      " INTEGER NOT NULL DEFAULT " + std::to_string(defaultValue))
                         .c_str(),
                     nullptr, nullptr, nullptr);
}

// Interrupts a running statement once the deadline of the thread's request
// has passed (SQLite calls this every few thousand VM steps).
int InterruptPastDeadline(void *)
{
    const RequestDeadline *deadline = CurrentRequestDeadline();
    return deadline && deadline->Passed() ? 1 : 0;
}

// Waits for another connection's lock for up to 15 s, but not past the
// deadline of the thread's request.
int WaitWhileBusy(void *, int attempts)
{
    const RequestDeadline *deadline = CurrentRequestDeadline();
    if ((deadline && deadline->Passed()) || attempts >= 3000)
        return 0;
    sqlite3_sleep(5);
    return 1;
}

// The write-ahead log is checkpointed into the file after a commit once it
// holds kWalCheckpointFrames pages, as SQLite's automatic checkpoint does.
// That checkpoint gives way to readers, and while readers come and go the
// log never starts over and grows without end; so once it holds
// kWalTruncateFrames pages the engine's own thread (not the writer's
// request) waits briefly for the readers of older snapshots to finish,
// copies the whole log and truncates it. A writer faster than that thread
// does it itself past kWalLimitFrames. journal_size_limit cuts the file
// back after the log's other restarts.
constexpr int kWalCheckpointFrames = 1000;
constexpr int kWalTruncateFrames = 4096; // 16 MB of 4 KB pages
constexpr int kWalLimitFrames = 16384;   // 64 MB
constexpr int kLimitAttempts = 200;      // 5 ms apart
constexpr auto kTruncateRetry = std::chrono::milliseconds(100);

int WaitBriefly(void *, int attempts)
{
    if (attempts >= 40) // 200 ms
        return 0;
    sqlite3_sleep(5);
    return 1;
}

// What keeps the site's file from being written, as "; ..." after a
// failure's text, or "".
std::string AccessProblem(const std::filesystem::path &file)
{
    std::string problem = DescribeWriteProblem(file);
    return problem.empty() ? "" : "; " + problem;
}

} // namespace

void OptimizeConnection(sqlite3 *db)
{
    // Whole indexes are read (analysis_limit 0): a sampled analysis makes an
    // index of few distinct values look selective (measured on 1M records
    // with analysis_limit=400: "401 rows per value" for a boolean field,
    // and page 1 of an ordered search went from 0.08 ms to 114 ms as SQLite
    // chose that index and sorted). The pragma only analyzes tables whose
    // size changed much since their last analysis, and it never runs on a
    // request's thread.
    sqlite3_exec(db, "PRAGMA analysis_limit=0; PRAGMA optimize;", nullptr, nullptr, nullptr);
}

sqlite3 *OpenSiteConnection(const std::filesystem::path &file, std::string *error)
{
    ConfigureLibraryOnce();
    sqlite3 *db = nullptr;
    int rc =
        sqlite3_open_v2(file.string().c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = "The database file " + file.string() +
                     " could not be opened: " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) +
                     AccessProblem(file);
        sqlite3_close(db);
        return nullptr;
    }

    // A larger lookaside pool than the default serves the small allocations
    // of statement execution without the general allocator (ignored by a
    // library built without lookaside).
    sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 1200, 256);
    sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
    sqlite3_progress_handler(db, 4000, InterruptPastDeadline, nullptr);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_create_collation(db, "qel_decimal", SQLITE_UTF8, nullptr, DecimalCollation);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function(db, "qel_contains", 3, flags, nullptr, MatchFunction<Match::Contains>,
                            nullptr, nullptr);
    sqlite3_create_function(db, "qel_begins_with", 3, flags, nullptr, MatchFunction<Match::Begins>,
                            nullptr, nullptr);
    sqlite3_create_function(db, "qel_ends_with", 3, flags, nullptr, MatchFunction<Match::Ends>,
                            nullptr, nullptr);
    char *message = nullptr;
    rc = sqlite3_exec(db,
                      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;"
                      "PRAGMA trusted_schema=OFF; PRAGMA journal_size_limit=16777216;",
                      nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = std::string("The database file could not be set up: ") +
                     (message ? message : "") + AccessProblem(file);
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        Reset();
        statement_ = other.statement_;
        owned_ = other.owned_;
        other.statement_ = nullptr;
    }
    return *this;
}

Statement Statement::PrepareOnce(sqlite3 *db, const std::string &sql, std::string *error)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        if (error)
            *error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return Statement();
    }
    return Statement(statement, true);
}

void Statement::Reset()
{
    if (!statement_)
        return;
    if (owned_) {
        sqlite3_finalize(statement_);
    } else {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    statement_ = nullptr;
    owned_ = false;
}

void Statement::Bind(int index, const SqlValue &value)
{
    if (const int64_t *i = std::get_if<int64_t>(&value)) {
        sqlite3_bind_int64(statement_, index, *i);
    } else if (const double *d = std::get_if<double>(&value)) {
        sqlite3_bind_double(statement_, index, *d);
    } else {
        const std::string &text = std::get<std::string>(value);
        sqlite3_bind_text(statement_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
}

int Statement::Step()
{
    // Past the request's deadline a statement takes no further step (loops
    // of short statements, such as an import's inserts, stop here).
    if (const RequestDeadline *deadline = CurrentRequestDeadline(); deadline && deadline->Passed())
        sqlite3_interrupt(sqlite3_db_handle(statement_));
    return sqlite3_step(statement_);
}

SqlValue Statement::Column(int index) const
{
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
        return int64_t(sqlite3_column_int64(statement_, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement_, index);
    case SQLITE_NULL:
        return std::string();
    default:
        return ColumnText(index);
    }
}

int64_t Statement::ColumnInt(int index) const
{
    return sqlite3_column_int64(statement_, index);
}

std::string Statement::ColumnText(int index) const
{
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement_, index));
    return std::string(text ? text : "", size_t(sqlite3_column_bytes(statement_, index)));
}

Connection::~Connection()
{
    if (holdsGate_)
        writeGate_->Leave();
    for (auto &entry : cache_)
        sqlite3_finalize(entry.second.statement);
    sqlite3_close(db_);
}

// Finalizes the least recently used statement that is not being stepped (a
// statement in use by a caller is never taken from under it).
void Connection::EvictOne()
{
    auto oldest = cache_.end();
    uint64_t oldestUse = std::numeric_limits<uint64_t>::max();
    for (auto entry = cache_.begin(); entry != cache_.end(); ++entry) {
        if (entry->second.lastUse < oldestUse && !sqlite3_stmt_busy(entry->second.statement)) {
            oldest = entry;
            oldestUse = entry->second.lastUse;
        }
    }
    if (oldest == cache_.end())
        return;
    sqlite3_finalize(oldest->second.statement);
    cache_.erase(oldest);
}

Statement Connection::Prepare(const std::string &sql, std::string *error)
{
    auto found = cache_.find(sql);
    if (found != cache_.end()) {
        found->second.lastUse = ++uses_;
        return Statement(found->second.statement);
    }
    if (cache_.size() >= kCacheLimit)
        EvictOne();
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = sqlite3_errmsg(db_);
        sqlite3_finalize(statement);
        return Statement();
    }
    cache_.emplace(sql, Cached{statement, ++uses_});
    return Statement(statement);
}

bool WriteGate::Enter(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t ticket = next_++;
    if (turns_[ticket % kTurns].wait_until(guard, until, [&] { return serving_ == ticket; }))
        return true;
    abandoned_.push_back(ticket);
    return false;
}

size_t WriteGate::Drawn()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return size_t(next_ - serving_) - abandoned_.size();
}

void WriteGate::Leave()
{
    uint64_t serving;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++serving_;
        for (auto skipped = std::find(abandoned_.begin(), abandoned_.end(), serving_);
             skipped != abandoned_.end();
             skipped = std::find(abandoned_.begin(), abandoned_.end(), serving_)) {
            abandoned_.erase(skipped);
            ++serving_;
        }
        serving = serving_;
    }
    // Only the writer whose turn it is (and any sharing its slot) wakes.
    turns_[serving % kTurns].notify_all();
}

bool Connection::Exec(const std::string &sql, std::string *error)
{
    if (writeGate_ && !holdsGate_ && sql.compare(0, 15, "BEGIN IMMEDIATE") == 0) {
        // Waits as long as SQLite's busy wait would, never past the deadline;
        // without the gate the transaction still begins, SQLite deciding.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        if (const RequestDeadline *deadline = CurrentRequestDeadline())
            until = std::min(until, std::chrono::steady_clock::now() + deadline->Remaining());
        holdsGate_ = writeGate_->Enter(until);
    }
    const bool done = Run(sql, error);
    if (holdsGate_ && sqlite3_get_autocommit(db_)) {
        writeGate_->Leave();
        holdsGate_ = false;
    }
    return done;
}

bool Connection::Run(const std::string &sql, std::string *error)
{
    // Undoing a transaction must not itself be interrupted by the deadline.
    RequestDeadlineScope unlimited(sql == "ROLLBACK" ? nullptr : CurrentRequestDeadline());
    char *message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::string Connection::LastError() const
{
    return sqlite3_errmsg(db_);
}

Engine::~Engine()
{
    {
        std::lock_guard<std::mutex> guard(optimizerMutex_);
        stopping_ = true;
    }
    optimizerWake_.notify_all();
    if (optimizer_.joinable())
        optimizer_.join();
    if (!idle_.empty())
        OptimizeConnection(idle_.back()->db());
}

void Engine::StartOptimizing(std::chrono::seconds interval)
{
    if (optimizer_.joinable() || interval.count() <= 0)
        return;
    optimizer_ = std::thread([this, interval] {
        std::unique_lock<std::mutex> guard(optimizerMutex_);
        auto nextOptimize = std::chrono::steady_clock::now() + interval;
        for (;;) {
            optimizerWake_.wait_until(guard, nextOptimize,
                                      [this] { return stopping_ || checkpointWanted_; });
            if (stopping_)
                return;
            const bool truncate = checkpointWanted_.exchange(false);
            guard.unlock();
            bool done = true;
            std::unique_ptr<Connection> connection = Acquire(nullptr);
            if (connection && truncate)
                done = TruncateLog(connection->db());
            else if (connection)
                OptimizeConnection(connection->db());
            Release(std::move(connection));
            guard.lock();
            if (!truncate)
                nextOptimize = std::chrono::steady_clock::now() + interval;
            else if (!done) // readers held on: the next commit past the size asks again, later
                optimizerWake_.wait_for(guard, kTruncateRetry, [this] { return stopping_; });
        }
    });
}

int Engine::AfterCommit(void *engine, sqlite3 *db, const char *name, int frames)
{
    // Past the limit the writer waits for the readers (and for a checkpoint
    // running elsewhere, which SQLite does not wait for), up to a second and
    // never past its request's deadline: readers that overlap without a
    // pause can hold the log's oldest snapshot for longer, and a writer must
    // not stall on them.
    if (frames >= kWalLimitFrames) {
        const RequestDeadline *deadline = CurrentRequestDeadline();
        for (int attempt = 0; attempt < kLimitAttempts && !(deadline && deadline->Passed());
             ++attempt) {
            if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
                SQLITE_OK)
                return SQLITE_OK;
            sqlite3_sleep(5);
        }
    }
    if (frames >= kWalCheckpointFrames)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    Engine *self = static_cast<Engine *>(engine);
    if (frames >= kWalTruncateFrames && !self->checkpointWanted_.load()) {
        {
            std::lock_guard<std::mutex> guard(self->optimizerMutex_);
            self->checkpointWanted_ = true;
        }
        self->optimizerWake_.notify_all();
    }
    return SQLITE_OK;
}

bool Engine::TruncateLog(sqlite3 *db)
{
    sqlite3_busy_handler(db, WaitBriefly, nullptr);
    const int rc =
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
    return rc == SQLITE_OK;
}

std::unique_ptr<Connection> Engine::Acquire(std::string *error)
{
    {
        std::lock_guard<std::mutex> guard(poolMutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Connection> connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    sqlite3 *db = OpenSiteConnection(settings_.databaseFile, error);
    if (!db)
        return nullptr;
    return Adopt(db);
}

std::unique_ptr<Connection> Engine::Adopt(sqlite3 *db)
{
    sqlite3_wal_hook(db, AfterCommit, this);
    return std::make_unique<Connection>(db, &writeGate_);
}

void Engine::Release(std::unique_ptr<Connection> connection)
{
    if (!connection)
        return;
    if (!sqlite3_get_autocommit(connection->db()))
        connection->Exec("ROLLBACK", nullptr);
    std::lock_guard<std::mutex> guard(poolMutex_);
    if (idle_.size() < 32)
        idle_.push_back(std::move(connection));
}

bool Engine::Lock(const std::string &key, bool exclusive)
{
    return locks_.Lock(key, exclusive, lockWait);
}

void Engine::Unlock(const std::string &key, bool exclusive)
{
    locks_.Unlock(key, exclusive);
}

std::shared_ptr<Engine> OpenEngine(const EngineSettings &settings, std::string *error)
{
    std::error_code ec;
    if (settings.databaseFile.has_parent_path())
        std::filesystem::create_directories(settings.databaseFile.parent_path(), ec);
    if (!settings.transferFolder.empty())
        std::filesystem::create_directories(settings.transferFolder, ec);
    sqlite3 *db = OpenSiteConnection(settings.databaseFile, error);
    if (!db)
        return nullptr;
    // SQLite opens a file it may not write for reading only; the engine
    // must take writes, so that is a failure now, not at the first write.
    if (sqlite3_db_readonly(db, "main") == 1) {
        if (error)
            *error = "The database file " + settings.databaseFile.string() + " can only be read" +
                     AccessProblem(settings.databaseFile);
        sqlite3_close(db);
        return nullptr;
    }
    char *message = nullptr;
    int rc = sqlite3_exec(db, kCatalogSchema, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = std::string("The database catalog could not be created: ") +
                     (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    // Files made before record IDs and counters had their own high-water
    // marks get them.
    AddMissingColumn(db, "qel_databases", "last_id");
    AddMissingColumn(db, "qel_fields", "last_value");
    // The record count of each database, -1 until it is first counted.
    AddMissingColumn(db, "qel_databases", "record_count", -1);
    auto engine = std::make_shared<Engine>(settings);
    // The planner's statistics are refreshed at start, once an hour and at
    // shutdown, never per request: the pragma can expire the prepared
    // statements that the connections keep.
    OptimizeConnection(db);
    engine->StartOptimizing(std::chrono::hours(1));
    engine->Release(engine->Adopt(db));
    return engine;
}

} // namespace qelhost
