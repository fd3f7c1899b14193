// default_data_source.cpp: the connection text of the site-wide data source.
#include "server/site/default_data_source.h"

#include <algorithm>
#include <fstream>

namespace qelhost {

// Builds the connection text from the configured source, the user and the first line of the
// password file, leaving it empty when no source is set or the file cannot be opened.
bool DefaultConnectionText(const SiteSettings &settings, std::string *connection,
                           std::string *error)
{
    connection->clear();
    if (settings.defaultDataSource.empty())
        return true;
    std::string password;
    if (!settings.defaultDataSourcePasswordFile.empty()) {
        std::ifstream in(settings.defaultDataSourcePasswordFile, std::ios::binary);
        if (!in) {
            *error = "the password file of the default data source, " +
                     settings.defaultDataSourcePasswordFile.string() + ", cannot be read";
            return false;
        }
        std::getline(in, password);
        // A file saved with CRLF line endings would otherwise add a carriage return to the
        // password.
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
    }
    *connection = settings.defaultDataSource;
    // Source "db" with password "pw" and no user gives "db,,pw", which keeps the password in third
    // place.
    if (!settings.defaultDataSourceUser.empty() || !password.empty())
        *connection +=
            "," + settings.defaultDataSourceUser + (password.empty() ? "" : "," + password);
    std::fill(password.begin(), password.end(), '\0');
    return true;
}

} // namespace qelhost
