// command_target.h: what an administrator's command may write, and whose
// the files it makes are.
//
// A command never writes the site's state: not a path inside a state folder
// (SITE/.qel, its transfer folder excepted), and not a file that is, after
// links are followed and by device and inode, the site's database file (or
// one SQLite keeps beside it) or a file that a running qelhost has open. It
// runs only on a site, a folder with a state folder, never on a folder it
// would take for a new site. A file it makes gets the owner and mode of the
// site's database file, so that the service, running as a user of its own,
// can still open it.
#ifndef QELHOST_CLI_ADMIN_COMMANDS_COMMAND_TARGET_H
#define QELHOST_CLI_ADMIN_COMMANDS_COMMAND_TARGET_H

#include <filesystem>
#include <string>

#include "server/site/settings.h"

namespace qelhost {

// Reads the settings of the site in folder; false with *error when folder
// is no site (it has no state folder) or its settings are bad.
bool LoadExistingSite(const std::filesystem::path &folder, SiteSettings *settings,
                      std::string *error);

// The file target names, links followed, in *resolved; false with *error
// (what it is and what to do) when a command must not write it.
bool CheckCommandTarget(const SiteSettings &settings, const std::filesystem::path &target,
                        std::filesystem::path *resolved, std::string *error);

// Gives a file a command made the owner and group, and when withMode the
// mode, of the site's database file (of the state folder, without the mode,
// when there is none yet). Says on standard error when it could not.
void GiveToSite(const SiteSettings &settings, const std::filesystem::path &file, bool withMode);

// Makes the site's transfer folder and its database file (empty) when they
// are missing, owned as its state folder, so that what SQLite makes beside
// the file is owned the same way.
bool PrepareSiteFiles(const SiteSettings &settings, std::string *error);

// Removes what interrupted runs left beside target, saying so.
void RemoveLeftovers(const std::filesystem::path &target);

} // namespace qelhost

#endif
