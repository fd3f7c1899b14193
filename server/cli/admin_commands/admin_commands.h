// admin_commands.h: the administrator's commands on a site's internal
// databases: list, export, import, backup, restore (and migrate, in
// migrate.h). Each works while the site is being served, except restore,
// and shows its progress on standard error.
#ifndef QELHOST_CLI_ADMIN_COMMANDS_ADMIN_COMMANDS_H
#define QELHOST_CLI_ADMIN_COMMANDS_ADMIN_COMMANDS_H

#include <string>
#include <vector>

namespace qelhost {

// True for "db", "backup", "restore" and "migrate".
bool IsAdminCommand(const std::string &command);

// Runs one of them with the arguments after its name; returns the exit
// status (0 done, 1 failed, 2 bad usage) after writing what went wrong.
int RunAdminCommand(const std::string &command, const std::vector<std::string> &args);

} // namespace qelhost

#endif
