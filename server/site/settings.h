// settings.h: a site's settings, read from SITE/.qel/qelhost.conf.
//
// The file holds one "name = value" a line; blank lines and lines starting
// with "#" are ignored. Every setting has a default, so the file may be
// missing. An unknown name or a bad value is an error that names the line.
// Relative paths are taken from the site folder.
#ifndef QELHOST_SITE_SETTINGS_H
#define QELHOST_SITE_SETTINGS_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "server/common/forwarded_client.h"

namespace qelhost {

struct SiteSettings {
    std::filesystem::path siteRoot;        // absolute path of the site folder
    std::filesystem::path stateFolder;     // SITE/.qel
    int port = 8080;                       // "port": 1 to 65535 (0 picks a free one)
    std::string bindAddress = "127.0.0.1"; // "bind": an IPv4 address
    std::string language = "en";           // "language": pages without <html lang>
    std::filesystem::path modulePath;      // "module": empty means the one built beside qelhost
    std::filesystem::path transferFolder;  // "transfers": default SITE/.qel/transfers
    std::string charset = "ISO-8859-1";    // "charset": of processed pages
    bool utf8Pages = false;                // charset utf-8: pages and forms converted at the edge
    int threads = 32;                      // "threads": pages run at once (and worker threads)
    size_t maxBodyBytes = 32u << 20;       // "max_body_size": bytes of a request body
    size_t maxHeaderBytes = 16384;         // "max_header_size": bytes of a request head
    int requestTimeoutMs = 30000;          // "request_timeout_ms"
    int keepAliveTimeoutMs = 5000;         // "keep_alive_timeout_ms": idle time between requests
    int headerTimeoutMs = 10000;           // "header_timeout_ms": for a whole request head
    size_t minBodyRate = 4096;             // "min_body_rate": bytes a second a body must keep up
    int maxConnections = 10000;            // "max_connections": open at once
    int maxConnectionsPerClient = 2048;    // "max_connections_per_client": from one address
    int queueSize = 2048;                  // "queue_size": complete requests waiting for a worker
    int pageTimeoutMs = 30000;             // "page_timeout_ms": database calls of one request
    size_t bodyMemoryLimit = 256u << 20;   // "body_memory_limit": request bodies held at once
    int shutdownGraceMs = 10000;           // "shutdown_grace_ms": running requests may finish
    std::filesystem::path tlsCertificate; // "tls_certificate": PEM chain; with tls_key serves HTTPS
    std::filesystem::path tlsKey;         // "tls_key": PEM private key
    int tlsRedirectPort = 0; // "tls_redirect_port": plain HTTP port redirecting to HTTPS
    std::vector<AddressRange>
        trustedProxies;              // "trusted_proxies": proxies whose forwarding headers count
    std::string adminUser = "admin"; // "admin_user": the user name of HTTP Basic
    int loginCacheSeconds =
        300; // "login_cache_seconds": how long a verified login is remembered (0 to 86400)
    std::vector<std::string> protectedPaths; // "protected_paths": URL prefixes needing the password
    std::vector<std::string>
        writesOnGet; // "writes_on_get": URL prefixes whose pages write on GET too ("yes": "/")
    std::string contentSecurityPolicy; // "content_security_policy": for unprotected pages
    std::string accessLog;             // "access_log": file, "-" for standard error, "off"
    std::vector<std::filesystem::path>
        seedDatabases;              // "seed_databases": CSV files made databases when missing
    int odbcQueryTimeoutMs = 30000; // "odbc_query_timeout_ms": each ODBC statement's limit, 0 none
    int odbcPoolSize = 0;     // "odbc_pool_size": idle connections per data source; 0: "threads"
    std::string odbcEncoding; // "odbc_encoding": "DSN:utf-8, DSN2:latin-1", else asked
    std::string defaultDataSource; // "default_data_source": ODBC data source of tags naming none
    std::string
        defaultDataSourceUser; // "default_data_source_user": its login ("" : the odbc.ini entry's)
    std::filesystem::path
        defaultDataSourcePasswordFile; // "default_data_source_password_file": holds its password
    std::filesystem::path
        winePrefix; // "wine_prefix": for a .dll module; empty: the build's beside the DLL
    int odbcCatalogCacheMs =
        10000; // "odbc_catalog_cache_ms": age of the ODBC table lists used again, 0 none
    int moduleDeadlineMs =
        120000; // "module_deadline_ms": per call of a .dll module through its bridge
    size_t maxUploadBytes =
        16u << 20; // "max_upload_size": bytes of a file uploaded to the transfer folder
    std::string
        adminStylesheet;     // "admin_stylesheet": URL of the stylesheet the host's own pages link
    bool csvLatin1 = false;  // "csv_encoding": utf-8 (default) or latin-1, of export files
    char csvSeparator = ','; // "csv_separator": comma (default) or semicolon, of export files
    int outageStatus = 503;  // "outage_status": a page whose data source was unreachable, or 200

    std::filesystem::path DatabaseFile() const { return stateFolder / "databases.sqlite"; }
    std::filesystem::path LogFolder() const { return stateFolder / "logs"; }
    std::filesystem::path PasswordFile() const { return stateFolder / "admin.passwd"; }
    std::filesystem::path PreferenceFile() const { return stateFolder / "preferences"; }
};

// Makes SITE/.qel/ with a qelhost.conf saying "charset = utf-8" when the
// site has no state folder yet: a new site's pages are UTF-8, while a site
// that has state and no charset setting stays Latin-1, as it was made.
// False with *error when the folder or the file cannot be written.
bool StartNewSite(const std::filesystem::path &site, std::string *error);

// Reads SITE/.qel/qelhost.conf (when present) over the defaults.
bool LoadSiteSettings(const std::filesystem::path &site, SiteSettings *settings,
                      std::string *error);

// Applies one "name = value" setting; false with *error on a bad one.
bool ApplySetting(SiteSettings *settings, const std::string &name, const std::string &value,
                  std::string *error);

} // namespace qelhost

#endif
