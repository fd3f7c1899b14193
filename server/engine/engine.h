// engine.h: a site's internal databases: the SQLite file, a pool of
// connections to it, and the per-database readers-writer locks that the
// access modes of 'MDOp' hold across all threads of the server.
#ifndef QELHOST_ENGINE_ENGINE_H
#define QELHOST_ENGINE_ENGINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/engine/csv.h"
#include "server/engine/database_locks.h"
#include "server/engine/field_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qelhost {

struct EngineSettings {
    std::filesystem::path databaseFile;   // the site's SQLite file, created when missing
    std::filesystem::path transferFolder; // the only folder export and import files may be in
    CsvEncoding csvEncoding = CsvEncoding::Utf8; // of export files
    char csvSeparator = ',';                     // between their values
};

class Engine; // one per site (one SQLite file, WAL), shared by all threads

// Opens (creating when missing) the site's database file. Returns null and
// sets *error (when given) on failure.
std::shared_ptr<Engine> OpenEngine(const EngineSettings &settings, std::string *error);

// A statement from a connection's cache, reset and cleared when it goes out
// of use so that it holds no read transaction open between calls; or one
// prepared once (PrepareOnce), finalized when it goes out of use.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt *statement) : statement_(statement) {}
    Statement(Statement &&other) noexcept : statement_(other.statement_), owned_(other.owned_)
    {
        other.statement_ = nullptr;
    }
    Statement &operator=(Statement &&other) noexcept;
    ~Statement() { Reset(); }

    // A statement outside any cache (a command's or a set-up's query), or an
    // empty one with *error set to SQLite's message when error is not null.
    static Statement PrepareOnce(sqlite3 *db, const std::string &sql, std::string *error);

    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt *get() const { return statement_; }
    void Bind(int index, const SqlValue &value); // 1-based
    int Step();                                  // SQLITE_ROW, SQLITE_DONE or an error code
    SqlValue Column(int index) const;            // 0-based
    int64_t ColumnInt(int index) const;
    std::string ColumnText(int index) const; // any column's text; "" for NULL
    void Reset();                            // gives it back to the cache, or finalizes it

private:
    Statement(sqlite3_stmt *statement, bool owned) : statement_(statement), owned_(owned) {}

    sqlite3_stmt *statement_ = nullptr;
    bool owned_ = false; // prepared once: finalized, not reset
};

// The lock that an engine's write transactions take in turn, in the order
// they asked for it (a writer that stops waiting gives up its turn).
class WriteGate {
public:
    bool Enter(std::chrono::steady_clock::time_point until);
    void Leave();
    size_t Drawn(); // writers holding the gate or waiting for their turn

private:
    static constexpr size_t kTurns = 64; // waiters wake by their ticket's slot
    std::mutex mutex_;
    std::condition_variable turns_[kTurns];
    uint64_t next_ = 0;    // the ticket the next writer draws
    uint64_t serving_ = 0; // the ticket whose turn it is
    std::vector<uint64_t> abandoned_;
};

// One SQLite connection with its statement cache; used by one thread at a time.
// Statements stay prepared for the connection's life; when the cache is full
// the least recently used one not being stepped is finalized.
class Connection {
public:
    static constexpr size_t kCacheLimit = 256; // criteria make many texts: keep the cache bounded

    // writeGate: the engine's lock that its connections' write transactions
    // take in turn (null: SQLite's busy wait alone).
    explicit Connection(sqlite3 *db, WriteGate *writeGate = nullptr)
        : db_(db), writeGate_(writeGate)
    {}
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *db() const { return db_; }
    // A cached prepared statement, or an empty one with *error set.
    Statement Prepare(const std::string &sql, std::string *error);
    bool Exec(const std::string &sql, std::string *error);
    std::string LastError() const;
    size_t CachedStatements() const { return cache_.size(); }

    // State a backend keeps with the connection for the connection's life
    // (the internal backend's copy of the catalog).
    struct Attachment {
        virtual ~Attachment() = default;
    };
    std::unique_ptr<Attachment> attachment;
    // The internal backend's memory of the selections run on the connection
    // (their counts and where recent pages began).
    std::unique_ptr<Attachment> selections;

private:
    bool Run(const std::string &sql, std::string *error);

    struct Cached {
        sqlite3_stmt *statement;
        uint64_t lastUse;
    };
    void EvictOne();

    sqlite3 *db_;
    WriteGate *writeGate_;
    bool holdsGate_ = false; // from BEGIN IMMEDIATE to the end of the transaction
    uint64_t uses_ = 0;
    std::unordered_map<std::string, Cached> cache_;
};

class Engine {
public:
    Engine(EngineSettings settings) : settings_(std::move(settings)) {}
    ~Engine(); // refreshes the planner's statistics a last time

    // Refreshes the planner's statistics (PRAGMA optimize) every interval on
    // a thread of its own, so that no request waits for it.
    void StartOptimizing(std::chrono::seconds interval);

    const EngineSettings &settings() const { return settings_; }

    // Opens a connection (from the pool when one is idle); null and *error on failure.
    std::unique_ptr<Connection> Acquire(std::string *error);
    // A connection of the engine on a handle opened with OpenSiteConnection.
    std::unique_ptr<Connection> Adopt(sqlite3 *db);
    void Release(std::unique_ptr<Connection> connection);

    // The readers-writer lock of one database (key: its folded name). Waits
    // up to the lock wait; false when the lock could not be had.
    bool Lock(const std::string &key, bool exclusive);
    void Unlock(const std::string &key, bool exclusive);

    // How long an open waits for its lock, on the internal databases and on
    // every data source the site's pages use.
    std::chrono::milliseconds lockWait = kDefaultLockWait;

    // After each commit of the engine's connections: keeps the write-ahead
    // log bounded (see engine.cpp).
    static int AfterCommit(void *engine, sqlite3 *db, const char *name, int frames);

private:
    static bool TruncateLog(sqlite3 *db);

    EngineSettings settings_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
    // Writers of this process wait for each other here rather than in
    // SQLite's busy wait, which polls: under many writers a commit is
    // followed at once by the next instead of by the next poll.
    WriteGate writeGate_;
    DatabaseLocks locks_;
    std::mutex optimizerMutex_;
    std::condition_variable optimizerWake_;
    bool stopping_ = false;
    std::atomic<bool> checkpointWanted_{false}; // the log passed its size: truncate it
    std::thread optimizer_;
};

// Refreshes the statistics of tables that changed much since their last
// analysis (PRAGMA optimize).
void OptimizeConnection(sqlite3 *db);

// Opens a connection on the site's file with the engine's collation and
// functions; used by the engine and by tools that inspect the file.
sqlite3 *OpenSiteConnection(const std::filesystem::path &file, std::string *error);

} // namespace qelhost

#endif
