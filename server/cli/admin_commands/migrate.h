// migrate.h: qelhost migrate SITE --to DATASOURCE [--user USER]: copies
// every internal database of a site into tables of an ODBC data source.
#ifndef QELHOST_CLI_ADMIN_COMMANDS_MIGRATE_H
#define QELHOST_CLI_ADMIN_COMMANDS_MIGRATE_H

#include <string>
#include <vector>

namespace qelhost {

// The arguments after "migrate"; returns the exit status.
int RunMigrate(const std::vector<std::string> &args);

} // namespace qelhost

#endif
