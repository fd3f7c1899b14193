// odbc_connection.cpp: the ODBC environment, connection texts and options,
// diagnostics, statements and connections.
#include "server/engine/odbc/odbc_connection.h"

#include <algorithm>
#include <cstring>

#include "server/common/request_deadline.h"
#include "server/common/text_utilities.h"

namespace qelhost {
namespace {

// The process's ODBC environment, made on first use (ODBC 3 behaviour). It
// is truly one per process: it carries nothing of a site (only the ODBC
// version), the driver manager keeps the loaded drivers under it, and it is
// never freed, so that a connection closed late (work of a site that is
// closing) still has its environment.
SQLHENV Environment()
{
    static SQLHENV env = [] {
        SQLHENV handle = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
            return SQLHENV(SQL_NULL_HENV);
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return handle;
    }();
    return env;
}

// A value of a connection string: braced when it holds a character that
// would end or open an attribute; a closing brace inside is doubled.
std::string ConnectionValue(const std::string &value)
{
    if (value.find_first_of(";{}=") == std::string::npos && !value.empty() &&
        value.front() != ' ' && value.back() != ' ')
        return value;
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}')
            braced += '}';
    }
    return braced + "}";
}

// Not every driver reads braces: the SQLite driver splits its connection
// string at every ";", braced or not, so a user or password holding ";"
// and then "=" would hand it attributes of the caller's choosing (another
// database file, an extension library to load). Such a value is refused;
// any other, ";" and braces included, travels braced.
bool CouldAddAttribute(const std::string &value)
{
    size_t semicolon = value.find(';');
    return semicolon != std::string::npos && value.find('=', semicolon) != std::string::npos;
}

// Data source names may not hold the characters ODBC reserves for them, so
// a name can never add attributes to the connection string.
bool IsValidDataSourceName(const std::string &name)
{
    if (name.empty() || name.size() > SQL_MAX_DSN_LENGTH)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("[]{}(),;?*=!@\\", c))
            return false;
    return true;
}

thread_local std::string lastDiagnosticState;

} // namespace

bool SplitConnectionText(const std::string &text, DataSourceLogin *login)
{
    size_t first = text.find(',');
    size_t second = first == std::string::npos ? std::string::npos : text.find(',', first + 1);
    login->dataSource = text.substr(0, first);
    login->user = first == std::string::npos
                      ? ""
                      : text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                           : second - first - 1);
    login->password = second == std::string::npos ? "" : text.substr(second + 1);
    return !login->dataSource.empty();
}

std::string ScrubSecret(std::string text, const std::string &secret)
{
    if (secret.empty())
        return text;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
        text.replace(at, secret.size(), "****");
    return text;
}

bool ParseOdbcEncodings(const std::string &value, OdbcOptions *options, std::string *error)
{
    options->utf8BySource.clear();
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos)
            comma = value.size();
        std::string entry = value.substr(start, comma - start);
        start = comma + 1;
        size_t b = entry.find_first_not_of(" \t"), e = entry.find_last_not_of(" \t");
        if (b == std::string::npos)
            continue;
        entry = entry.substr(b, e - b + 1);
        size_t colon = entry.rfind(':');
        std::string source = colon == std::string::npos ? "" : entry.substr(0, colon);
        std::string encoding =
            colon == std::string::npos ? "" : ToLowerAscii(entry.substr(colon + 1));
        while (!source.empty() && source.back() == ' ')
            source.pop_back();
        while (!encoding.empty() && encoding.front() == ' ')
            encoding.erase(0, 1);
        if (source.empty() || (encoding != "utf-8" && encoding != "latin-1")) {
            *error = "the entry \"" + entry + "\" is not DATA_SOURCE:utf-8 or DATA_SOURCE:latin-1";
            return false;
        }
        options->utf8BySource[ToLowerAscii(source)] = encoding == "utf-8";
    }
    return true;
}

const std::string &LastDiagnosticState()
{
    return lastDiagnosticState;
}

void ClearLastDiagnosticState()
{
    lastDiagnosticState.clear();
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    std::string text;
    lastDiagnosticState.clear();
    for (SQLSMALLINT record = 1; record <= 8; ++record) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {0};
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (record == 1)
            lastDiagnosticState = reinterpret_cast<const char *>(state);
        std::string line = reinterpret_cast<const char *>(message);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        if (!text.empty())
            text += " ";
        text += line + " (" + reinterpret_cast<const char *>(state) + ")";
    }
    return text.empty() ? "The driver gave no reason." : text;
}

bool IsServerUnreachableText(std::string_view diagnostics)
{
    // libpq's words (through psqlODBC) and MariaDB Connector/ODBC's.
    static const char *const kUnreachable[] = {
        "connection refused",
        "could not connect",
        "timeout expired",
        "timed out",
        "no route to host",
        "network is unreachable",
        "could not translate host",
        "server closed the connection",
        "shutting down",
        "starting up",
        "can't connect",
        "lost connection",
        "server has gone away",
        "not accepting connections",
    };
    std::string folded = ToLowerAscii(diagnostics);
    for (const char *words : kUnreachable)
        if (folded.find(words) != std::string::npos)
            return true;
    return false;
}

std::string SqlState(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[8];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc))
        return std::string();
    return reinterpret_cast<const char *>(state);
}

// ---- Statements ----------------------------------------------------------

OdbcStatement::~OdbcStatement()
{
    if (handle_ != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

OdbcStatement &OdbcStatement::operator=(OdbcStatement &&other) noexcept
{
    if (this != &other) {
        if (handle_ != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle_);
        handle_ = other.handle_;
        other.handle_ = SQL_NULL_HSTMT;
    }
    return *this;
}

void OdbcStatement::Close()
{
    if (handle_ != SQL_NULL_HSTMT) {
        SQLFreeStmt(handle_, SQL_CLOSE);
        SQLFreeStmt(handle_, SQL_RESET_PARAMS);
    }
}

bool OdbcStatement::GetText(SQLUSMALLINT column, std::optional<std::string> *value,
                            std::string *error, size_t limit)
{
    std::string text;
    char buffer[4096];
    while (true) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(handle_, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            *error = Diagnostics(SQL_HANDLE_STMT, handle_);
            return false;
        }
        if (indicator == SQL_NULL_DATA) {
            value->reset();
            return true;
        }
        // A part that filled the buffer leaves its terminator in the last byte.
        size_t part = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer))
                          ? sizeof buffer - 1
                          : size_t(indicator);
        text.append(buffer, part);
        if (text.size() > limit) {
            *error = "A value is longer than " + std::to_string(limit) + " bytes.";
            return false;
        }
        if (rc == SQL_SUCCESS)
            break; // the whole value (or its last part) is in
        if (SqlState(SQL_HANDLE_STMT, handle_) != "01004")
            break; // not a truncation: done
    }
    *value = std::move(text);
    return true;
}

// ---- Connections ---------------------------------------------------------

OdbcConnection::~OdbcConnection()
{
    if (dbc_ != SQL_NULL_HDBC) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
}

OdbcStatement OdbcConnection::NewStatement(std::string *error)
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement))) {
        *error = lastError = Diagnostics(SQL_HANDLE_DBC, dbc_);
        return OdbcStatement();
    }
    // The limit of a statement: the site's query timeout, and no more than
    // the request's deadline leaves (the driver cancels it then). ODBC
    // counts it in whole seconds, a part of one counting as one. PostgreSQL
    // (a server whose session takes a limit) has the site's limit as the
    // session's (see ConnectDataSource), which also holds for the queries
    // of the catalog functions.
    long long ms = queryTimeout_.count();
    const RequestDeadline *deadline = CurrentRequestDeadline();
    if (deadline) {
        const long long left = std::max<long long>(1, deadline->Remaining().count());
        ms = ms > 0 ? std::min(ms, left) : left;
    }
    if (ms > 0 && (!sessionLimit_ || deadline))
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(SQLULEN((ms + 999) / 1000)), 0);
    return OdbcStatement(statement);
}

bool OdbcConnection::Exec(const std::string &sql, std::string *error)
{
    OdbcStatement statement = NewStatement(error);
    if (!statement)
        return false;
    SQLRETURN rc;
    {
        SQLHSTMT handle = statement.get();
        CancelWhenEnded cancel([handle] { SQLCancel(handle); }); // the server is stopping
        rc = SQLExecDirect(handle, (SQLCHAR *)sql.c_str(), SQLINTEGER(sql.size()));
    }
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        *error = lastError = Diagnostics(SQL_HANDLE_STMT, statement.get());
        return false;
    }
    return true;
}

bool OdbcConnection::SetAutoCommit(bool on, std::string *error)
{
    SQLRETURN rc = SQLSetConnectAttr(
        dbc_, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) {
        *error = lastError = Diagnostics(SQL_HANDLE_DBC, dbc_);
        return false;
    }
    return true;
}

bool OdbcConnection::EndTransaction(bool commit, std::string *error)
{
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc)) {
        if (error)
            *error = lastError = Diagnostics(SQL_HANDLE_DBC, dbc_);
        return false;
    }
    return true;
}

bool OdbcConnection::Alive()
{
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE)
        return false;
    return true;
}

bool OdbcConnection::Answers()
{
    if (!Alive())
        return false;
    // A file database has no server that could have gone away.
    if (!Dialect().hasServer)
        return true;
    std::string error;
    if (Exec("SELECT 1", &error))
        return true;
    // A data source without SELECT of a constant still answered.
    return !IsConnectionLostState(LastDiagnosticState()) && Alive();
}

std::unique_ptr<OdbcConnection> ConnectDataSource(const DataSourceLogin &login,
                                                  const OdbcOptions &options, std::string *error,
                                                  int fetchRows, bool oneReader)
{
    if (!IsValidDataSourceName(login.dataSource)) {
        *error =
            "The data source name " + login.dataSource + " is not a valid ODBC data source name.";
        return nullptr;
    }
    if (CouldAddAttribute(login.user) || CouldAddAttribute(login.password)) {
        *error =
            std::string("The ") + (CouldAddAttribute(login.user) ? "user name" : "password") +
            " for the data source " + login.dataSource +
            " holds \";\" followed by \"=\", which the driver could read as settings of its own; "
            "it cannot be passed on.";
        return nullptr;
    }
    SQLHENV env = Environment();
    if (env == SQL_NULL_HENV) {
        *error = "The ODBC environment could not be set up.";
        return nullptr;
    }
    auto connection = std::make_unique<OdbcConnection>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &connection->dbc_))) {
        connection->dbc_ = SQL_NULL_HDBC;
        *error = "The ODBC connection could not be set up: " + Diagnostics(SQL_HANDLE_ENV, env);
        return nullptr;
    }
    SQLSetConnectAttr(connection->dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10),
                      0);
    // StepAPI (the SQLite driver) and UseDeclareFetch (psqlODBC) make the
    // drivers hand rows over as they come instead of buffering the whole
    // result (Connector/ODBC buffers a result, which its pages keep to a
    // window by LIMIT); BoolsAsChar=0 lets psqlODBC describe booleans as
    // SQL_BIT; CHARSET makes Connector/ODBC speak UTF-8 (utf8mb4) whatever
    // the tables hold.
    // CommLog=0 and Debug=0 keep psqlODBC from writing its traffic, the
    // login among it, to log files. Drivers pass over the attributes they
    // do not know.
    std::string text = "DSN=" + login.dataSource;
    if (!login.user.empty())
        text += ";UID=" + ConnectionValue(login.user);
    if (!login.password.empty())
        text += ";PWD=" + ConnectionValue(login.password);
    text +=
        ";StepAPI=1;UseDeclareFetch=1;Fetch=" + std::to_string(std::clamp(fetchRows, 1, 100000)) +
        ";BoolsAsChar=0;CommLog=0;Debug=0;CHARSET=utf8mb4";
    // Connector/ODBC streams a result without buffering it whole, at the
    // price of no other statement while it is read.
    if (oneReader)
        text += ";NO_CACHE=1";
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(connection->dbc_, nullptr, (SQLCHAR *)text.c_str(),
                                    SQLSMALLINT(text.size()), out, sizeof out, &outLength,
                                    SQL_DRIVER_NOPROMPT);
    std::fill(text.begin(), text.end(), '\0');
    if (!SQL_SUCCEEDED(rc)) {
        // A driver that echoes its connection string shows the braced form.
        *error = ScrubSecret(
            ScrubSecret("The data source " + login.dataSource + " could not be reached: " +
                            Diagnostics(SQL_HANDLE_DBC, connection->dbc_),
                        login.password.empty() ? std::string() : ConnectionValue(login.password)),
            login.password);
        SQLFreeHandle(SQL_HANDLE_DBC, connection->dbc_);
        connection->dbc_ = SQL_NULL_HDBC;
        return nullptr;
    }
    std::fill(std::begin(out), std::end(out), 0);
    connection->queryTimeout_ = options.queryTimeout;
    std::string ignored;
    const OdbcDialect &dialect = connection->Dialect();
    if (dialect.sessionSetup)
        connection->Exec(dialect.sessionSetup, &ignored);
    if (dialect.sessionTimeout) {
        // The session's limit holds for every query, those of the catalog
        // functions too, and its cancellation says why (57014).
        connection->sessionLimit_ = true;
        if (options.queryTimeout.count() > 0)
            connection->Exec(
                Fill(dialect.sessionTimeout, std::to_string(options.queryTimeout.count())),
                &ignored);
    }
    // The character set: the site's word for the source, else the server's
    // (PostgreSQL sends the client encoding it was given, by default the
    // database's; MariaDB the one the connection asked for, utf8mb4);
    // SQLite keeps its text as UTF-8.
    auto configured = options.utf8BySource.find(ToLowerAscii(login.dataSource));
    if (configured != options.utf8BySource.end()) {
        connection->utf8_ = configured->second;
    } else if (dialect.alwaysUtf8) {
        connection->utf8_ = true;
    } else if (dialect.encodingQuery) {
        OdbcStatement statement = connection->NewStatement(&ignored);
        std::optional<std::string> encoding;
        if (statement &&
            SQL_SUCCEEDED(
                SQLExecDirect(statement.get(), (SQLCHAR *)dialect.encodingQuery, SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(statement.get())) && statement.GetText(1, &encoding, &ignored) &&
            encoding) {
            std::string folded = ToLowerAscii(*encoding);
            connection->utf8_ = folded == "utf8" || folded == "unicode" || folded == "utf-8" ||
                                folded.rfind("utf8mb", 0) == 0;
        }
    }
    lastDiagnosticState.clear(); // what failed before this connection is no concern of it
    return connection;
}

} // namespace qelhost
