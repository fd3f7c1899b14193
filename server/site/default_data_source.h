// default_data_source.h: the site-wide data source of the settings
// default_data_source, default_data_source_user and
// default_data_source_password_file, as the connection text of 'MIni'.
//
// The password is read from a file of its own (readable only by the user
// that runs qelhost), never from the settings file, so that the settings
// can be shown and copied without it. Without a user or a password file,
// the login of the data source's odbc.ini entry applies.
#ifndef QELHOST_SITE_DEFAULT_DATA_SOURCE_H
#define QELHOST_SITE_DEFAULT_DATA_SOURCE_H

#include <string>

#include "server/site/settings.h"

namespace qelhost {

// Sets *connection to "source,user,password" ("" when no data source is
// set); false with *error when the password file cannot be read.
bool DefaultConnectionText(const SiteSettings &settings, std::string *connection,
                           std::string *error);

} // namespace qelhost

#endif
