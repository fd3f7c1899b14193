// command_help.h: what each qelhost command does, in one table.
//
// The table is the one source of the usage lines printed on a mistake, of
// "qelhost --help" and "qelhost COMMAND --help", and of the manual page
// qelhost(1), which the build makes from it ("qelhost --manual-page").
#ifndef QELHOST_CLI_COMMAND_HELP_H
#define QELHOST_CLI_COMMAND_HELP_H

#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

struct CommandOption {
    const char *option; // "--port N"
    const char *what;   // one sentence
};

struct CommandHelp {
    const char *name;                   // "serve", "db list"
    const char *arguments;              // after the name: "SITE [--port N]..."
    const char *what;                   // one line: what it does
    std::vector<CommandOption> options; // its options and arguments, explained
};

// Every command, in the order the help lists them.
const std::vector<CommandHelp> &Commands();

// The usage lines ("  qelhost serve SITE ...\n") of the commands whose
// name starts with prefix ("" for all, "db" for the db commands).
std::string UsageLines(std::string_view prefix = {});

// "qelhost --help": every command with its line, and where to read more.
std::string OverviewHelp();

// "qelhost COMMAND --help": the commands named so (the three db commands for
// "db"), with their options; "" when command names none.
std::string CommandHelpText(std::string_view command, std::string_view subcommand = {});

// Whether the arguments after a command ask for its help.
bool AsksForHelp(const std::vector<std::string> &arguments);

// The manual page qelhost(1), in troff (man macros).
std::string ManualPage(std::string_view version);

} // namespace qelhost

#endif
