// command_help.cpp: the table of qelhost's commands and the texts made of it.
#include "server/cli/command_help.h"

namespace qelhost {

namespace {

// Builds the help texts and the manual page as strings from one table and prints nothing itself.
// UsageLines, OverviewHelp, CommandHelpText and ManualPage walk the table that Commands returns,
// in its order, so a new entry appears in them without further changes. NameMatches picks the
// entries for a command or a group such as db. Descriptions for the terminal go through Wrapped,
// table texts for the manual page through Troff.
constexpr const char kGuides[] =
    "The guides: README.md, authors.md (writing pages) and running.md (running a site) in\n"
    "/usr/share/doc/qelhost/ (in a source tree: README.md, docs/, packaging/); man qelhost.\n";

// A text for troff: backslashes and hyphens escaped, no line starting with
// a control character.
std::string Troff(std::string_view text)
{
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // "\&" is a zero-width character in troff: a line that begins with ".qel" becomes "\&.qel"
        // and is printed, where a bare leading dot would be read as a request.
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        // "\e" prints a backslash, and "\-" a minus sign where a bare hyphen may come out as a
        // typographic one: "--port" becomes "\-\-port".
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// A sentence as lines of at most 79 columns, each indented by six spaces.
std::string Wrapped(std::string_view text)
{
    // The indent counts towards the width, which leaves 73 characters of text a line. A longer
    // word is not split: it gets a line of its own and runs over.
    constexpr size_t kIndent = 6, kWidth = 79;
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view word = text.substr(start, end - start);
        // The 1 is the space before the word. With 60 characters in the line, a word of 12 makes 6
        // + 60 + 1 + 12 = 79 and still fits; one of 13 starts a new line.
        if (!line.empty() && kIndent + line.size() + 1 + word.size() > kWidth) {
            out += std::string(kIndent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
        // Skips the space. After the last word end is text.size(), so start passes the size and
        // the loop ends.
        start = end + 1;
    }
    // The loop writes a line out only when the next word does not fit, so the last one is still
    // pending here. An empty text leaves nothing pending and gives "".
    if (!line.empty())
        out += std::string(kIndent, ' ') + line + "\n";
    return out;
}

// Without a subcommand, a name matches when it equals the command or has it as its whole first
// word: "db" matches "db list", while "d" does not. With one, the name must be exactly the two
// joined by a space. In both cases the size is tested before name[command.size()] is read, which
// keeps that index inside the name.
bool NameMatches(std::string_view name, std::string_view command, std::string_view subcommand)
{
    if (subcommand.empty())
        return name == command ||
               (name.size() > command.size() && name.compare(0, command.size(), command) == 0 &&
                name[command.size()] == ' ');
    return name.size() == command.size() + 1 + subcommand.size() &&
           name.compare(0, command.size(), command) == 0 && name[command.size()] == ' ' &&
           name.substr(command.size() + 1) == subcommand;
}

} // namespace

const std::vector<CommandHelp> &Commands()
{
    // Built at the first call and kept until the program ends, so callers may hold references to
    // entries. An entry without arguments has "" there, not a null pointer, because the functions
    // below read the first character to decide whether to print them.
    static const std::vector<CommandHelp> commands = {
        {"serve",
         "SITE [--port N] [--bind ADDR] [--module LIB]",
         "Serves the site folder over HTTP (HTTPS with a certificate) until SIGTERM or SIGINT; "
         "SIGHUP reopens the logs.",
         {{"SITE", "the site folder; its settings are in SITE/.qel/qelhost.conf"},
          {"--port N", "the port to listen on instead of the setting port (0: a free one)"},
          {"--bind ADDR", "the IPv4 address to listen on instead of the setting bind"},
          {"--module LIB", "the module library to load instead of the setting module"}}},
        {"render",
         "PAGE [--get NAME=VALUE]... [--post NAME=VALUE]... [--lang CODE] [--site SITE] "
         "[--module LIB] [--raw]",
         "Processes one page once, as a request would, and prints the result.",
         {{"--get NAME=VALUE", "a query-string argument (repeat for more)"},
          {"--post NAME=VALUE",
           "a posted form field (repeat for more); the request is then a POST"},
          {"--lang CODE", "the language of a page without <html lang>"},
          {"--site SITE",
           "the site the page belongs to (default: the nearest folder holding .qel/)"},
          {"--module LIB", "the module library to load"},
          {"--raw", "writes the bytes as the site serves them, not converted for the terminal"}}},
        {"passwd",
         "SITE",
         "Sets the administrator password, asked twice on a terminal or read as one line from "
         "standard input; only a salted hash is stored.",
         {}},
        {"check",
         "SITE [PAGE]...",
         "Checks the site's pages (or the pages named) for mistakes in their tags without "
         "serving them; exits 1 when it finds any.",
         {}},
        {"db list",
         "SITE",
         "Lists every database of the site with its record count and fields.",
         {}},
        {"db export",
         "SITE DATABASE FILE.csv",
         "Writes all records of a database, in ID order, to a CSV file in the tags' format.",
         {}},
        {"db import",
         "SITE DATABASE FILE.csv",
         "Reads a CSV file into a new or empty database in one transaction: a bad line imports "
         "nothing and is named.",
         {}},
        {"backup",
         "SITE FILE",
         "Copies all of the site's databases into one file, consistently, while pages write; the "
         "copy is checked before it replaces FILE.",
         {}},
        {"restore",
         "SITE FILE [--force]",
         "Checks a backup, then puts it in place of the site's databases; refused while the site "
         "is served.",
         {{"--force", "restores even though a server holds the site's lock"}}},
        {"migrate",
         "SITE --to DATASOURCE [--user USER]",
         "Copies every database of the site into an ODBC data source (the password is read from "
         "standard input).",
         {{"--to DATASOURCE", "the ODBC data source, as named in odbc.ini"},
          {"--user USER", "its login (default: the odbc.ini entry's)"}}},
        {"--version", "", "Prints the version of qelhost.", {}},
        {"--help", "", "Prints this help; COMMAND --help prints a command's.", {}},
    };
    return commands;
}

std::string UsageLines(std::string_view prefix)
{
    std::string lines;
    for (const CommandHelp &command : Commands()) {
        // The empty prefix needs its own test: NameMatches with an empty command would accept only
        // names that begin with a space, and so list nothing.
        if (!prefix.empty() && !NameMatches(command.name, prefix, {}))
            continue;
        // Entries without arguments, such as --version, get no trailing space.
        lines += std::string("  qelhost ") + command.name +
                 (*command.arguments ? std::string(" ") + command.arguments : std::string()) + "\n";
    }
    return lines;
}

std::string OverviewHelp()
{
    std::string text = "qelhost serves a site of HTML pages whose database tags run in the module "
                       "it loads.\n\nusage: qelhost COMMAND [ARGUMENTS]; qelhost COMMAND --help "
                       "tells more.\n\n";
    // Names the commands without their arguments, to keep the list short to read; Wrapped already
    // ends its text with a newline.
    for (const CommandHelp &command : Commands())
        text += std::string("  ") + command.name + "\n" + Wrapped(command.what);
    return text + "\n" + kGuides;
}

std::string CommandHelpText(std::string_view command, std::string_view subcommand)
{
    std::string text;
    for (const CommandHelp &help : Commands()) {
        if (!NameMatches(help.name, command, subcommand))
            continue;
        // When several entries match, as for "db", a blank line separates their blocks; the first
        // block has none before it.
        text += std::string(text.empty() ? "" : "\n") + "usage: qelhost " + help.name +
                (*help.arguments ? std::string(" ") + help.arguments : std::string()) + "\n" +
                Wrapped(help.what);
        for (const CommandOption &option : help.options)
            text += std::string("  ") + option.option + "\n" + Wrapped(option.what);
    }
    // The guides are added once, after the last block, and not at all when nothing matched: main
    // takes the empty text as the sign of an unknown command.
    return text.empty() ? text : text + "\n" + kGuides;
}

bool AsksForHelp(const std::vector<std::string> &arguments)
{
    // Looks at each argument wherever it stands, so "serve SITE --help" asks for help as "serve
    // --help" does.
    for (const std::string &argument : arguments)
        if (argument == "--help" || argument == "-h")
            return true;
    return false;
}

std::string ManualPage(std::string_view version)
{
    // The empty .TH field is the date. Text written out in this function does not pass through
    // Troff, so its escapes, such as the "\-" in the NAME line, must be put in by hand.
    std::string page = ".TH QELHOST 1 \"\" \"qelhost " + Troff(version) +
                       "\" \"User Commands\"\n"
                       ".SH NAME\nqelhost \\- serve HTML pages with database tags\n"
                       ".SH SYNOPSIS\n";
    // .br ends the output line after each command; without it troff would fill the synopsis into
    // one paragraph.
    for (const CommandHelp &command : Commands())
        page += ".B qelhost " + Troff(command.name) + "\n" +
                (*command.arguments ? Troff(command.arguments) + "\n" : std::string()) + ".br\n";
    page += ".SH DESCRIPTION\n"
            "qelhost serves a site folder over HTTP or HTTPS. Pages ending in .html or .htm are "
            "processed: the tags of the module it loads run in them, on the site's internal "
            "databases or on ODBC data sources. A site keeps its settings and state in "
            "SITE/.qel/.\n"
            ".SH COMMANDS\n";
    for (const CommandHelp &command : Commands()) {
        // .TP takes the next line as the tag and what follows as its indented text, so the name
        // and the description must stay on separate lines.
        page += ".TP\n.B " + Troff(command.name) + "\n" + Troff(command.what) + "\n";
        // .RS and .RE move each option one level in, below its command; every .RS needs its .RE,
        // or the commands after it would drift to the right.
        for (const CommandOption &option : command.options)
            page += ".RS\n.TP\n.B " + Troff(option.option) + "\n" + Troff(option.what) + "\n.RE\n";
    }
    page += ".SH SIGNALS\n"
            "SIGTERM and SIGINT stop serve: running requests may finish first. SIGHUP (systemctl "
            "reload) reopens the logs after a rotation.\n"
            ".SH FILES\n"
            ".TP\n.I SITE/.qel/qelhost.conf\nthe site's settings\n"
            ".TP\n.I SITE/.qel/logs/error.log, SITE/.qel/logs/access.log\nthe logs\n"
            ".TP\n.I /usr/share/doc/qelhost/\nthe README and the guides for page authors and "
            "administrators\n"
            ".SH EXIT STATUS\n0 when the command did what it was asked, 1 when it failed, 2 for "
            "a mistake in its arguments.\n"
            ".SH SEE ALSO\n"
            ".BR systemctl (1),\n.BR logrotate (8)\n";
    return page;
}

} // namespace qelhost
