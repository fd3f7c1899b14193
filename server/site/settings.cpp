// settings.cpp: a site's settings, read from SITE/.qel/qelhost.conf.
#include "server/site/settings.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server/common/file_access.h"
#include "server/common/text_utilities.h"
#include "server/engine/odbc/odbc_connection.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Turns the text of a site's settings file into a SiteSettings. LoadSiteSettings resolves the site
// folder, sets the defaults that depend on it, then reads the file line by line and passes each
// name and value to ApplySetting, which checks the value and stores it. The site root has to be
// set before that, because relative paths are joined to it. An error stops the reading, and the
// settings stored up to then remain. StartNewSite writes the first settings file of a site that
// has no state folder yet.
bool ParseInteger(const std::string &text, long long low, long long high, long long *value)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number fail.
    errno = 0;
    char *end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text: "80x" stops at "x" and is refused, and "abc"
    // stops at its first letter.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

// "/admin/, /private/" -> {"/admin/", "/private/"}; false when one does
// not start with "/".
bool ParsePrefixes(const std::string &value, std::vector<std::string> *prefixes)
{
    // Starts afresh, so a repeated setting replaces the earlier list instead of adding to it. An
    // empty value gives an empty list and true. On false the prefixes before the bad one are
    // already stored.
    prefixes->clear();
    std::istringstream words(value);
    std::string prefix;
    while (std::getline(words, prefix, ',')) {
        std::string trimmed(Trim(prefix));
        if (trimmed.empty())
            continue;
        if (trimmed[0] != '/')
            return false;
        prefixes->push_back(trimmed);
    }
    return true;
}

// An absolute path is kept as it is, and a relative one is taken from the site root: with the root
// /srv/demo, "files/out" becomes /srv/demo/files/out. It needs siteRoot to be set already.
fs::path FromSite(const SiteSettings &settings, const std::string &value)
{
    fs::path path(value);
    return path.is_absolute() ? path : settings.siteRoot / path;
}

} // namespace

// Names must match exactly, letter case included, and a name given twice keeps the later value.
// The message in *error has no file or line, which LoadSiteSettings puts in front. A new setting
// needs its own branch here, or it is refused as unknown.
bool ApplySetting(SiteSettings *s, const std::string &name, const std::string &value,
                  std::string *error)
{
    long long number = 0;
    // Always returns false, so a branch can report and leave in one statement.
    auto bad = [&](const std::string &expected) {
        *error = "bad value \"" + value + "\" for \"" + name + "\": expected " + expected;
        return false;
    };
    if (name == "port") {
        if (!ParseInteger(value, 0, 65535, &number))
            return bad("a port number from 0 to 65535");
        s->port = static_cast<int>(number);
    } else if (name == "bind") {
        // The parsed address serves only as a check, and the text itself is stored. inet_pton
        // takes dotted numbers alone, so "localhost" is refused.
        in_addr address{};
        if (inet_pton(AF_INET, value.c_str(), &address) != 1)
            return bad("an IPv4 address such as 127.0.0.1");
        s->bindAddress = value;
    } else if (name == "language") {
        // Lower-cased before the test, so "FR" is stored as "fr". Only letters pass, so "en-US"
        // fails on its hyphen.
        std::string lower = ToLowerAscii(value);
        if (lower.empty() || lower.size() > 8 ||
            lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
            return bad("a language code such as en, fr or es");
        s->language = lower;
    } else if (name == "module") {
        if (value.empty())
            return bad("the path of the module library");
        s->modulePath = FromSite(*s, value);
    } else if (name == "transfers") {
        if (value.empty())
            return bad("a folder");
        s->transferFolder = FromSite(*s, value);
    } else if (name == "charset") {
        if (value.empty() || value.find_first_of(" \t;\"") != std::string::npos)
            return bad("a character set name");
        const std::string lower = ToLowerAscii(value);
        // The flag and the name are set together so that they agree. "UTF8" gives true and
        // "utf-8", while "iso-8859-1" is kept as written and clears a flag that LoadSiteSettings
        // may have set for a new site.
        s->utf8Pages = lower == "utf-8" || lower == "utf8";
        s->charset = s->utf8Pages ? "utf-8" : value;
    } else if (name == "threads") {
        if (!ParseInteger(value, 1, 1024, &number))
            return bad("a number of threads from 1 to 1024");
        s->threads = static_cast<int>(number);
    } else if (name == "max_upload_size") {
        // The long long literal matters: 1 << 32 would overflow a 32-bit int.
        if (!ParseInteger(value, 1, 1LL << 32, &number))
            return bad("a byte count from 1 to 4294967296");
        s->maxUploadBytes = static_cast<size_t>(number);
    } else if (name == "admin_stylesheet") {
        // An empty value is allowed and leaves no stylesheet path. Any other must start with "/"
        // and hold no blanks, quotes or angle brackets.
        if (value.find_first_of("\"<> \t") != std::string::npos ||
            (!value.empty() && value[0] != '/'))
            return bad("a URL path of the site such as /style.css");
        s->adminStylesheet = value;
    } else if (name == "csv_encoding") {
        std::string lower = ToLowerAscii(value);
        if (lower != "utf-8" && lower != "latin-1")
            return bad("utf-8 or latin-1");
        s->csvLatin1 = lower == "latin-1";
    } else if (name == "csv_separator") {
        std::string lower = ToLowerAscii(value);
        if (lower != "comma" && lower != "semicolon")
            return bad("comma or semicolon");
        s->csvSeparator = lower == "comma" ? ',' : ';';
    } else if (name == "max_body_size") {
        if (!ParseInteger(value, 1024, 1LL << 32, &number))
            return bad("a byte count from 1024 to 4294967296");
        s->maxBodyBytes = static_cast<size_t>(number);
    } else if (name == "max_header_size") {
        if (!ParseInteger(value, 1024, 1 << 20, &number))
            return bad("a byte count from 1024 to 1048576");
        s->maxHeaderBytes = static_cast<size_t>(number);
    } else if (name == "request_timeout_ms") {
        if (!ParseInteger(value, 100, 3600000, &number))
            return bad("milliseconds from 100 to 3600000");
        s->requestTimeoutMs = static_cast<int>(number);
    } else if (name == "keep_alive_timeout_ms") {
        if (!ParseInteger(value, 0, 3600000, &number))
            return bad("milliseconds from 0 to 3600000");
        s->keepAliveTimeoutMs = static_cast<int>(number);
    } else if (name == "header_timeout_ms" || name == "page_timeout_ms" ||
               name == "shutdown_grace_ms") {
        // Three settings share this branch and differ only in the lower bound, which is 0 for
        // shutdown_grace_ms and 100 for the others. The conditional below yields the member
        // itself, so the assignment goes to the one that was named.
        if (!ParseInteger(value, name == "shutdown_grace_ms" ? 0 : 100, 3600000, &number))
            return bad("milliseconds from " +
                       std::string(name == "shutdown_grace_ms" ? "0" : "100") + " to 3600000");
        (name == "header_timeout_ms" ? s->headerTimeoutMs
         : name == "page_timeout_ms" ? s->pageTimeoutMs
                                     : s->shutdownGraceMs) = static_cast<int>(number);
    } else if (name == "min_body_rate") {
        if (!ParseInteger(value, 0, 1LL << 30, &number))
            return bad("bytes a second from 0 to 1073741824");
        s->minBodyRate = static_cast<size_t>(number);
    } else if (name == "max_connections" || name == "max_connections_per_client") {
        if (!ParseInteger(value, 1, 1000000, &number))
            return bad("a number of connections from 1 to 1000000");
        (name == "max_connections" ? s->maxConnections : s->maxConnectionsPerClient) =
            static_cast<int>(number);
    } else if (name == "queue_size") {
        if (!ParseInteger(value, 0, 1000000, &number))
            return bad("a number of requests from 0 to 1000000");
        s->queueSize = static_cast<int>(number);
    } else if (name == "body_memory_limit") {
        if (!ParseInteger(value, 1 << 20, 1LL << 40, &number))
            return bad("a byte count from 1048576 to 1099511627776");
        s->bodyMemoryLimit = static_cast<size_t>(number);
    } else if (name == "tls_certificate" || name == "tls_key") {
        if (value.empty())
            return bad("the path of a PEM file");
        (name == "tls_certificate" ? s->tlsCertificate : s->tlsKey) = FromSite(*s, value);
    } else if (name == "tls_redirect_port") {
        if (!ParseInteger(value, 0, 65535, &number))
            return bad("a port number from 0 to 65535");
        s->tlsRedirectPort = static_cast<int>(number);
    } else if (name == "admin_user") {
        // A colon would blur where the name ends in a "user:password" pair.
        if (value.empty() || value.find(':') != std::string::npos)
            return bad("a user name without \":\"");
        s->adminUser = value;
    } else if (name == "login_cache_seconds") {
        if (!ParseInteger(value, 0, 86400, &number))
            return bad("seconds from 0 to 86400");
        s->loginCacheSeconds = static_cast<int>(number);
    } else if (name == "outage_status") {
        if (value != "503" && value != "200")
            return bad("503 (a page whose data source cannot be reached says so) or 200");
        s->outageStatus = value == "503" ? 503 : 200;
    } else if (name == "trusted_proxies") {
        std::string why;
        // The ranges go straight into the settings, and the parser's own reason is put into the
        // message.
        if (!ParseAddressRanges(value, &s->trustedProxies, &why))
            return bad("addresses or ranges separated by commas (" + why + ")");
    } else if (name == "protected_paths") {
        if (!ParsePrefixes(value, &s->protectedPaths))
            return bad("URL prefixes starting with \"/\", separated by commas");
    } else if (name == "writes_on_get") {
        // "yes" lets every page that writes run for a GET as well; a list
        // of prefixes only the pages under them.
        const std::string lower = ToLowerAscii(value);
        // "yes" is stored as the prefix "/", with which every absolute URL path begins, and "no"
        // as an empty list. Anything else must give at least one prefix: "," parses without error
        // but yields none, so the empty() test refuses it. That differs from protected_paths,
        // where an empty list is accepted.
        if (lower == "yes" || lower == "no")
            s->writesOnGet =
                lower == "yes" ? std::vector<std::string>{"/"} : std::vector<std::string>{};
        else if (!ParsePrefixes(value, &s->writesOnGet) || s->writesOnGet.empty())
            return bad("yes, no, or URL prefixes starting with \"/\", separated by commas");
    } else if (name == "content_security_policy") {
        // A line break in the value would end the header line early.
        if (value.find_first_of("\r\n") != std::string::npos)
            return bad("one line");
        s->contentSecurityPolicy = value;
    } else if (name == "access_log") {
        // "-", "off" and an empty value are kept as words and not turned into paths. A log file
        // that is really called "off" can be given as "./off", which goes through FromSite.
        s->accessLog =
            value == "-" || value == "off" || value.empty() ? value : FromSite(*s, value).string();
    } else if (name == "seed_databases") {
        // A repeated setting replaces the earlier list.
        s->seedDatabases.clear();
        std::istringstream files(value);
        std::string file;
        while (std::getline(files, file, ',')) {
            std::string trimmed(Trim(file));
            // Empty items are skipped, so a comma at the end does no harm.
            if (trimmed.empty())
                continue;
            fs::path path = FromSite(*s, trimmed);
            // The extension is compared in lower case, so DEMO.CSV passes as well. SeedDatabases
            // later takes the database name from what stands before it.
            if (ToLowerAscii(path.extension().string()) != ".csv")
                return bad("CSV files (NAME.csv), separated by commas");
            s->seedDatabases.push_back(path);
        }
    } else if (name == "odbc_query_timeout_ms") {
        if (!ParseInteger(value, 0, 3600000, &number))
            return bad("milliseconds from 0 (no limit) to 3600000");
        s->odbcQueryTimeoutMs = static_cast<int>(number);
    } else if (name == "odbc_pool_size") {
        if (!ParseInteger(value, 0, 1024, &number))
            return bad("a number of connections from 0 (as many as threads) to 1024");
        s->odbcPoolSize = static_cast<int>(number);
    } else if (name == "odbc_catalog_cache_ms") {
        if (!ParseInteger(value, 0, 3600000, &number))
            return bad("milliseconds from 0 (always asked) to 3600000");
        s->odbcCatalogCacheMs = static_cast<int>(number);
    } else if (name == "odbc_encoding") {
        // These options are filled only to check the value and are then dropped. The setting keeps
        // the text as it was written.
        qelhost::OdbcOptions options;
        std::string why;
        if (!qelhost::ParseOdbcEncodings(value, &options, &why))
            return bad("DATA_SOURCE:utf-8 or DATA_SOURCE:latin-1, separated by commas (" + why +
                       ")");
        s->odbcEncoding = value;
    } else if (name == "default_data_source" || name == "default_data_source_user") {
        // Joined into the connection text "source,user,password".
        if (value.find_first_of(",\r\n") != std::string::npos)
            return bad("a name without commas");
        (name == "default_data_source" ? s->defaultDataSource : s->defaultDataSourceUser) = value;
    } else if (name == "default_data_source_password_file") {
        // The empty case is handled apart because FromSite would turn an empty value into the site
        // folder itself, which is not an empty path.
        s->defaultDataSourcePasswordFile = value.empty() ? fs::path() : FromSite(*s, value);
    } else if (name == "wine_prefix") {
        if (value.empty())
            return bad("a Wine prefix folder");
        s->winePrefix = FromSite(*s, value);
    } else if (name == "module_deadline_ms") {
        if (!ParseInteger(value, 100, 3600000, &number))
            return bad("milliseconds from 100 to 3600000");
        s->moduleDeadlineMs = static_cast<int>(number);
    } else {
        *error = "unknown setting \"" + name + "\"";
        // An unknown name is an error and is not skipped, so a misspelled setting stops the load
        // instead of quietly leaving a default in force.
        return false;
    }
    return true;
}

// True also means that there was nothing to do. A state folder that exists is left alone, even
// without a settings file in it, so this never overwrites a site's settings.
bool StartNewSite(const fs::path &site, std::string *error)
{
    std::error_code ec;
    const fs::path state = site / ".qel";
    if (!fs::is_directory(site, ec) || fs::exists(state, ec))
        return true; // LoadSiteSettings says what is wrong with a missing site
    fs::create_directories(state, ec);
    std::ofstream out(state / "qelhost.conf");
    // The charset has to be written out: once the state folder exists, LoadSiteSettings no longer
    // chooses UTF-8 by itself.
    out << "# The settings of this site, one \"name = value\" a line.\n"
           "# Its pages are written in UTF-8 and sent as UTF-8.\n"
           "charset = utf-8\n";
    // Closing writes out what is buffered, so a full disk shows in the stream state tested next. A
    // folder that could not be made is caught by the same test.
    out.close();
    if (ec || !out) {
        *error = "cannot make the state folder " + state.string();
        return false;
    }
    return true;
}

bool LoadSiteSettings(const fs::path &site, SiteSettings *settings, std::string *error)
{
    std::error_code ec;
    if (!fs::is_directory(site, ec)) {
        *error = "the site folder " + site.string() + " does not exist";
        return false;
    }
    // canonical makes the path absolute and resolves symbolic links, so the paths built on it do
    // not depend on the working directory.
    settings->siteRoot = fs::canonical(site, ec);
    if (ec) {
        *error = "the site folder " + site.string() + " cannot be resolved: " + ec.message();
        return false;
    }
    settings->stateFolder = settings->siteRoot / ".qel";
    // Only a default: a "transfers" line read below replaces it.
    settings->transferFolder = settings->stateFolder / "transfers";

    // A site without a state folder is a new one, whose pages are UTF-8
    // (StartNewSite writes that down when it is first served).
    if (!fs::exists(settings->stateFolder, ec)) {
        settings->charset = "utf-8";
        settings->utf8Pages = true;
    }
    const fs::path file = settings->stateFolder / "qelhost.conf";
    std::ifstream in(file);
    if (!in) {
        // Saved before exists() can change errno, so that the message gives the reason the open
        // failed.
        const int why = errno;
        if (fs::exists(file, ec)) {
            *error = DescribeReadFailure(file, why);
            return false;
        }
        return true;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::string_view text = Trim(line);
        // "#" starts a comment only at the beginning of a line. In "port = 80 # web" the value is
        // "80 # web", which ParseInteger refuses.
        if (text.empty() || text[0] == '#')
            continue;
        // Only the first "=" separates, so a value may hold more of them: "admin_stylesheet =
        // /a.css?v=2" gives the value "/a.css?v=2".
        size_t eq = text.find('=');
        std::string where = file.string() + " line " + std::to_string(lineNumber) + ": ";
        if (eq == std::string_view::npos) {
            *error = where + "expected \"name = value\"";
            return false;
        }
        std::string name(Trim(text.substr(0, eq)));
        // May be empty, as in "bind =". Each branch of ApplySetting decides whether that is
        // allowed.
        std::string value(Trim(text.substr(eq + 1)));
        std::string why;
        if (!ApplySetting(settings, name, value, &why)) {
            *error = where + why;
            return false;
        }
    }
    return true;
}

} // namespace qelhost
