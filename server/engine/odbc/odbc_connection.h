// odbc_connection.h: connections to ODBC data sources through unixODBC.
//
// One environment serves the whole process (see odbc_connection.cpp). A
// connection is opened from the connection text of 'MIni' (data source,
// user, password split at the first two commas) with a site's options and
// the driver settings that make result sets stream instead of being
// buffered whole; the site's pool (odbc_pool.h) keeps it between tag calls.
// Diagnostics never carry the password: every text taken from the driver
// passes ScrubSecret().
#ifndef QELHOST_ENGINE_ODBC_ODBC_CONNECTION_H
#define QELHOST_ENGINE_ODBC_ODBC_CONNECTION_H

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/odbc/odbc_dialect.h"

namespace qelhost {

// The three parts of a connection text.
struct DataSourceLogin {
    std::string dataSource; // the DSN
    std::string user;       // may be empty
    std::string password;   // may be empty; never logged or shown
};

// Splits "dsn,user,password" at the first two commas (the password may hold
// commas). False when there is no data source name.
bool SplitConnectionText(const std::string &text, DataSourceLogin *login);

// Replaces every occurrence of the secret in text by "****".
std::string ScrubSecret(std::string text, const std::string &secret);

// How the host uses its data sources (the site's settings odbc_*).
struct OdbcOptions {
    std::chrono::milliseconds queryTimeout{30000}; // each statement's limit; 0 for none
    size_t poolSize = 32;                          // idle connections kept per connection text
    std::chrono::milliseconds probeAfterIdle{
        1000}; // a connection idle this long is asked before reuse
    // Table and column lists read this long ago are used again (by every
    // backend of the site) instead of asking the catalog; 0 always asks.
    std::chrono::milliseconds catalogCacheTime{10000};
    // The character set of a data source by its folded name, true for
    // UTF-8; a source not named here is asked (the driver or the server).
    std::map<std::string, bool> utf8BySource;
};
// Reads the value of the setting odbc_encoding ("dsn:utf-8, dsn2:latin-1")
// into *options; false and *error naming the bad entry.
bool ParseOdbcEncodings(const std::string &value, OdbcOptions *options, std::string *error);

// The SQLSTATE of the last diagnostics this thread read ("" for none).
const std::string &LastDiagnosticState();
// Forgets it (what failed before a connection was handed out is no concern
// of its user).
void ClearLastDiagnosticState();
// A state of the class 08: the connection is gone.
inline bool IsConnectionLostState(const std::string &state)
{
    return state.rfind("08", 0) == 0;
}

// Whether a failed connection's diagnostics say that the server itself could
// not be reached (refused, timed out, shutting down, no route), rather than
// that it refused the login or knows no such database: the drivers give the
// same SQLSTATE to both (08001, or HY000), so the words of their messages
// tell.
bool IsServerUnreachableText(std::string_view diagnostics);

// One type of SQLGetTypeInfo, as the editor lists it.
struct OdbcTypeInfo {
    std::string name;         // TYPE_NAME
    int16_t sqlType = 0;      // DATA_TYPE (ODBC 3 concise type)
    uint32_t info = 0;        // field info word: size, type code, auto-unique, case-sensitive
    std::string createParams; // CREATE_PARAMS ("max length", "precision,scale"...)
};

// A statement handle; freed with the object.
class OdbcStatement {
public:
    OdbcStatement() = default;
    explicit OdbcStatement(SQLHSTMT handle) : handle_(handle) {}
    ~OdbcStatement();
    OdbcStatement(OdbcStatement &&other) noexcept : handle_(other.handle_)
    {
        other.handle_ = SQL_NULL_HSTMT;
    }
    OdbcStatement &operator=(OdbcStatement &&other) noexcept;
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    SQLHSTMT get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HSTMT; }
    void Close(); // closes an open cursor, keeps the handle

    // Reads column (1-based) of the current row as text; nullopt for NULL.
    // False on a driver error (then *error holds the diagnostics).
    bool GetText(SQLUSMALLINT column, std::optional<std::string> *value, std::string *error,
                 size_t limit = 64u << 20);

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// The driver's diagnostics of a handle, joined into one line.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle);
// The SQLSTATE of the first diagnostic record, "" when there is none.
std::string SqlState(SQLSMALLINT type, SQLHANDLE handle);

// A connection and what was learnt of its driver (kept while pooled).
class OdbcConnection {
public:
    ~OdbcConnection();
    SQLHDBC get() const { return dbc_; }

    // Makes a statement handle; an empty one (and *error) on failure.
    OdbcStatement NewStatement(std::string *error);
    // Runs a statement without parameters or results.
    bool Exec(const std::string &sql, std::string *error);
    bool SetAutoCommit(bool on, std::string *error);
    bool EndTransaction(bool commit, std::string *error);
    bool Alive();
    // Asks the server for an answer when the connection has been idle: a
    // pooled connection to a server that restarted meanwhile fails here
    // (class 08) instead of on the page's first statement.
    bool Answers();
    // True when the data source's text is UTF-8 (see odbc_text.h).
    bool Utf8() const { return utf8_; }

    // Driver facts, asked once per connection.
    const std::string &QuoteChar();              // "" when the driver has none
    const std::string &DbmsName();               // "PostgreSQL", "SQLite"...
    const OdbcDialect &Dialect();                // what the server's SQL needs
    const std::string &CurrentCatalog();         // the database the tables are of ("" none)
    uint32_t CapabilityWord();                   // the editor's SQL capability word
    uint32_t CursorCapabilityWord();             // the editor's cursor capability word
    const std::vector<OdbcTypeInfo> &Types();    // as listed: each name once
    const std::vector<OdbcTypeInfo> &AllTypes(); // every answer, for lookups by type

    std::string Quote(const std::string &identifier); // quoted with the driver's quote character

    std::string lastError; // diagnostics of the last failure made here

private:
    friend std::unique_ptr<OdbcConnection>
    ConnectDataSource(const DataSourceLogin &, const OdbcOptions &, std::string *, int, bool);
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    std::chrono::milliseconds queryTimeout_{0}; // each statement's limit (the site's); 0 none
    bool utf8_ = false;
    bool sessionLimit_ = false; // limited by the session's statement timeout
    const OdbcDialect *dialect_ = nullptr;
    std::optional<std::string> quote_, dbms_, catalog_;
    std::optional<uint32_t> capabilities_, cursorCapabilities_;
    std::optional<std::vector<OdbcTypeInfo>> types_, allTypes_;
};

// Opens a connection to the data source with a site's options (its
// statements' limit and the sources' character sets). Null and *error
// (without the password) on failure.
// fetchRows: the rows a driver that streams (psqlODBC) hands over at a time.
// oneReader: the connection serves one long read alone, so a driver that
// buffers results (Connector/ODBC) may stream them instead.
std::unique_ptr<OdbcConnection> ConnectDataSource(const DataSourceLogin &login,
                                                  const OdbcOptions &options, std::string *error,
                                                  int fetchRows = 64, bool oneReader = false);

// Type codes of the field info word for an ODBC SQL type: 0x40 + t for the
// positive types 1 to 12, 0x80 + |t| for -1 to -11; the ODBC 3 date, time and
// timestamp types count as 9, 10 and 11. 0 for any other type.
uint32_t OdbcTypeCode(int sqlType);
// The inverse: the SQL type of a type code (0 when it is not an ODBC code).
int SqlTypeOfCode(uint32_t code);

} // namespace qelhost

#endif
