// main.cpp: the qelhost command: serve a site, render one page, or set the
// administrator password.
#include <langinfo.h>
#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "server/boundary/host_services.h"
#include "server/cli/admin_commands/admin_commands.h"
#include "server/cli/admin_commands/command_target.h"
#include "server/cli/admin_commands/serve_lock.h"
#include "server/cli/command_help.h"
#include "server/cli/site_check.h"
#include "server/common/path_gate.h"
#include "server/common/text_utilities.h"
#include "server/http/http_server.h"
#include "server/pages/page_processor.h"
#include "server/pages/page_writes.h"
#include "server/pages/site_charset.h"
#include "server/site/admin_auth.h"
#include "server/site/install_layout.h"
#include "server/site/settings.h"
#include "server/site/site.h"

namespace fs = std::filesystem;
using namespace qelhost;

namespace {

// Picks the command named by the first argument, runs it and returns its exit status: 0 for
// success, 1 for a failure, 2 for a mistake in the arguments, which goes through UsageError. Help,
// the manual page and the version are answered in main; serve, render and passwd have their
// functions here, and the others are handed on. Serve and Render load the site's settings, lay the
// command line's options over them and then open the site with OpenSiteOrSayWhy, while Passwd
// needs the settings alone. Failures are told on standard error.
int UsageError(const std::string &message)
{
    std::fprintf(stderr, "qelhost: %s\nusage:\n%s", message.c_str(), UsageLines().c_str());
    return 2;
}

// Called after the options have been applied, so --module wins over the site's setting, and the
// setting over the built-in default.
fs::path ModulePathFor(const SiteSettings &settings)
{
    return settings.modulePath.empty() ? DefaultModulePath(QELHOST_DEFAULT_MODULE)
                                       : settings.modulePath;
}

// Returns null, with the reason printed, only when the site cannot be opened. A nonzero start
// result or a missing database engine just warns, and the caller gets the site all the same.
std::unique_ptr<Site> OpenSiteOrSayWhy(const SiteSettings &settings)
{
    std::string error;
    std::unique_ptr<Site> site = qelhost::OpenSite(settings, ModulePathFor(settings), &error);
    if (!site) {
        std::fprintf(stderr, "qelhost: %s\n", error.c_str());
        return nullptr;
    }
    if (site->InitializeResult() != 0)
        std::fprintf(stderr, "qelhost: warning: the module's start answered %s\n",
                     FourCcText(site->InitializeResult()).c_str());
    if (!site->DatabaseEngine())
        std::fprintf(stderr, "qelhost: warning: internal databases unavailable: %s\n",
                     site->EngineError().c_str());
    return site;
}

int Serve(const std::vector<std::string> &args)
{
    if (args.empty())
        return UsageError("serve needs the site folder");
    SiteSettings settings;
    std::string error;
    // The order matters: the settings are loaded only once StartNewSite has succeeded, and error
    // then holds the message of whichever call failed.
    if (!StartNewSite(args[0], &error) || !LoadSiteSettings(args[0], &settings, &error)) {
        std::fprintf(stderr, "qelhost: %s\n", error.c_str());
        return 1;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &option = args[i];
        // Each option of serve takes a value, so the arguments are read in pairs. A last option
        // without one is reported here, before its name is looked at.
        if (i + 1 >= args.size())
            return UsageError(option + " needs a value");
        const std::string &value = args[++i];
        std::string name = option == "--port"     ? "port"
                           : option == "--bind"   ? "bind"
                           : option == "--module" ? "module"
                                                  : "";
        if (name.empty())
            return UsageError("unknown option " + option);
        if (name == "module") {
            // Resolved against the current folder, as a path typed in the shell is meant, and no
            // longer dependent on that folder afterwards.
            settings.modulePath = fs::absolute(value);
        } else if (!ApplySetting(&settings, name, value, &error)) {
            // A known option with an unacceptable value is a failure with its own message and
            // status 1; the usage text is kept for unknown options.
            std::fprintf(stderr, "qelhost: %s %s: %s\n", option.c_str(), value.c_str(),
                         error.c_str());
            return 1;
        }
    }

    // SIGINT, SIGTERM and SIGHUP are taken by this thread alone (sigwait
    // below); the workers started afterwards inherit the blocked mask.
    sigset_t waitedSignals;
    sigemptyset(&waitedSignals);
    sigaddset(&waitedSignals, SIGINT);
    sigaddset(&waitedSignals, SIGTERM);
    sigaddset(&waitedSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &waitedSignals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // whole server.
    signal(SIGPIPE, SIG_IGN);

    // Declared before the site and the server, so it is destroyed after them on each way out: the
    // lock is held until both are gone.
    SiteLock serving(settings.stateFolder, SiteLock::kServing); // restore refuses while it is held
    if (!serving.Held()) {
        std::fprintf(stderr, "qelhost: cannot serve: %s\n", serving.Error().c_str());
        return 1;
    }
    std::unique_ptr<Site> site = OpenSiteOrSayWhy(settings);
    if (!site)
        return 1;
    int port = 0;
    {
        // The server works on *site by reference, so this block ends its life before site.reset()
        // below.
        HttpServer server(*site);
        if (!server.Start(&error)) {
            std::fprintf(stderr, "qelhost: %s\n", error.c_str());
            return 1;
        }
        // Asked only after Start, because with port 0 the number is not known until the server
        // listens.
        port = server.Port();
        std::printf("qelhost: serving %s on %s://%s:%d/\n", settings.siteRoot.c_str(),
                    server.Secure() ? "https" : "http", settings.bindAddress.c_str(), port);
        if (server.RedirectPort() != 0)
            std::printf("qelhost: redirecting http://%s:%d/ to HTTPS\n",
                        settings.bindAddress.c_str(), server.RedirectPort());
        // Standard output is buffered in full when it is a file or a pipe; without the flush the
        // address would not appear while the server runs.
        std::fflush(stdout);
        // SIGHUP (systemctl reload, logrotate) reopens the logs and serving
        // goes on; the other two stop.
        int signalNumber = 0;
        // A signal that arrives while the logs are being reopened stays pending, since it is
        // blocked, and the next sigwait takes it.
        while (sigwait(&waitedSignals, &signalNumber) == 0 && signalNumber == SIGHUP) {
            server.ReopenLogs();
            std::printf("qelhost: SIGHUP: the logs are reopened\n");
            std::fflush(stdout);
        }
        std::printf("qelhost: stopping (%s): no new requests; running ones may finish for %d ms\n",
                    signalNumber == SIGINT ? "SIGINT" : "SIGTERM", settings.shutdownGraceMs);
        std::fflush(stdout);
        server.Stop();
    }
    // Closes the site before the last message, so "stopped" is printed when both server and site
    // are gone.
    site.reset();
    std::printf("qelhost: stopped\n");
    return 0;
}

bool SplitAssignment(const std::string &text, NameValue *argument)
{
    // Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c", and "a=" an
    // empty value. Without any "=" it returns false and leaves *argument as it was.
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    argument->name = text.substr(0, eq);
    argument->value = text.substr(eq + 1);
    return true;
}

// The site a page belongs to: the nearest folder holding .qel/, else the
// page's own folder.
fs::path SiteOfPage(const fs::path &page)
{
    std::error_code ec;
    fs::path folder = fs::absolute(page).parent_path();
    // For /srv/site/news/a.html this tries /srv/site/news, /srv/site, /srv and /. The path is made
    // absolute first, so that a page given by its bare name has parents to climb.
    for (fs::path probe = folder; !probe.empty(); probe = probe.parent_path()) {
        // With ec, a folder that cannot be examined counts as having no .qel instead of throwing.
        if (fs::is_directory(probe / ".qel", ec))
            return probe;
        // The root is its own parent, so the loop would never end without this test.
        if (probe == probe.parent_path())
            break;
    }
    return folder;
}

// A rendered page in the encoding of the terminal (of the locale's
// LC_CTYPE), so that its letters read right there: a Latin-1 site's bytes as
// UTF-8 on a UTF-8 terminal, a UTF-8 site's text as Latin-1 (a character
// Latin-1 lacks as "&#N;") on a Latin-1 one; otherwise the bytes as served.
std::string ForTerminal(const SiteSettings &settings, const std::string &served)
{
    // A program starts in the "C" locale; nl_langinfo tells the terminal's encoding only after the
    // user's locale has been taken from the environment.
    std::setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    const bool utf8Terminal = codeset && (strcasecmp(codeset, "UTF-8") == 0);
    const bool latin1Terminal = codeset && (strcasecmp(codeset, "ISO-8859-1") == 0);
    if (utf8Terminal && !settings.utf8Pages)
        return Latin1ToUtf8(served);
    if (latin1Terminal && settings.utf8Pages)
        return SiteTextToStored(settings, served);
    return served;
}

int Render(const std::vector<std::string> &args)
{
    if (args.empty())
        return UsageError("render needs a page");
    fs::path page = args[0];
    PageContext context;
    std::string language, siteFolder, modulePath;
    bool raw = false; // the bytes as served, not those of the terminal
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &option = args[i];
        // The one option without a value, so it must be handled before the check below asks for
        // one.
        if (option == "--raw") {
            raw = true;
            continue;
        }
        if (i + 1 >= args.size())
            return UsageError(option + " needs a value");
        const std::string &value = args[++i];
        NameValue argument;
        if (option == "--get" || option == "--post") {
            if (!SplitAssignment(value, &argument))
                return UsageError(option + " needs NAME=VALUE");
            (option == "--get" ? context.pathArguments : context.postArguments).push_back(argument);
        } else if (option == "--lang") {
            language = value;
        } else if (option == "--site") {
            siteFolder = value;
        } else if (option == "--module") {
            modulePath = value;
        } else {
            return UsageError("unknown option " + option);
        }
    }
    std::string content;
    {
        // The page is read before StartNewSite is called, so a mistyped page name ends the command
        // before anything is done to a site. Binary mode keeps its bytes as they are.
        std::ifstream in(page, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "qelhost: cannot read the page %s\n", page.c_str());
            return 1;
        }
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    SiteSettings settings;
    std::string error;
    fs::path site = siteFolder.empty() ? SiteOfPage(page) : fs::path(siteFolder);
    if (!StartNewSite(site, &error) || !LoadSiteSettings(site, &settings, &error)) {
        std::fprintf(stderr, "qelhost: %s\n", error.c_str());
        return 1;
    }
    // Applied after the settings are loaded, so that --lang wins over the site's own language.
    if (!language.empty() && !ApplySetting(&settings, "language", language, &error)) {
        std::fprintf(stderr, "qelhost: --lang %s: %s\n", language.c_str(), error.c_str());
        return 1;
    }
    if (!modulePath.empty())
        settings.modulePath = fs::absolute(modulePath);
    // A page rendered by hand is not a visitor's request and stays out of the access log.
    settings.accessLog = "off";
    std::unique_ptr<Site> opened = OpenSiteOrSayWhy(settings);
    if (!opened)
        return 1;

    std::error_code ec;
    // lexically_relative compares the paths as text only, so links and ".." in the page's path are
    // resolved first. With the site root /srv/site, the page /srv/site/news/a.html gets the path
    // "/news/a.html".
    fs::path relative = fs::weakly_canonical(page, ec).lexically_relative(settings.siteRoot);
    context.pagePath = "/" + relative.generic_string();
    // Rebuilds the query string from the --get options in the order given: a=1 and b=2 become
    // "a=1&b=2".
    std::string query;
    for (const NameValue &argument : context.pathArguments)
        query += (query.empty() ? "" : "&") + argument.name + "=" + argument.value;
    // Stands in for what a web request would supply. A single --post is enough to make the method
    // POST and to set the content type of a form.
    context.cgiVariables = {
        {"SCRIPT_NAME", context.pagePath},
        {"REQUEST_METHOD", context.postArguments.empty() ? "GET" : "POST"},
        {"QUERY_STRING", query},
        {"CONTENT_TYPE", context.postArguments.empty() ? "" : "application/x-www-form-urlencoded"},
        {"CONTENT_LENGTH", ""},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"SERVER_NAME", "localhost"},
        {"SERVER_PORT", "0"}};
    // Comes after the context has been filled, since the conversion gets it too. The tags are then
    // scanned in the converted text, and ProcessPage must receive that same text together with its
    // items.
    const std::string stored = SitePageToStored(settings, content, &context);
    std::vector<PageItem> items = ScanSitePage(*opened, stored);
    // A page under a protected path gets its way back, worked out from its path and from whether
    // the scan found a writing tag.
    if (IsProtectedPath(context.pagePath, settings.protectedPaths))
        context.wayBack = WayBack(context.pagePath, FirstWritingTag(items) != nullptr, "");
    std::string output = StoredToSiteText(settings, ProcessPage(*opened, stored, items, context));
    if (!raw)
        output = ForTerminal(settings, output);
    // Written by length and not as a C string, so a zero byte in the page does not cut the output
    // short.
    std::fwrite(output.data(), 1, output.size(), stdout);
    return std::ferror(stdout) ? 1 : 0;
}

std::string ReadSecretLine(const char *prompt, bool terminal)
{
    std::string line;
    if (!terminal) {
        std::getline(std::cin, line);
        // A line from a file with CRLF endings keeps its "\r" after getline; left there, it would
        // become part of the password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    // The prompt goes to standard error, which leaves standard output to the command's result.
    std::fprintf(stderr, "%s", prompt);
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Clears the echo alone; the terminal still edits lines, so backspace works while typing.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt do
    // not end up in the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter that ended the line was not echoed, so the cursor is moved on here.
    std::fprintf(stderr, "\n");
    return line;
}

int Passwd(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return UsageError("passwd needs the site folder alone");
    SiteSettings settings;
    std::string error;
    if (!LoadSiteSettings(args[0], &settings, &error)) {
        std::fprintf(stderr, "qelhost: %s\n", error.c_str());
        return 1;
    }
    // Input from a pipe or a file is read once, without the repeat: the second reading guards
    // against typing errors that cannot be seen on the screen.
    bool terminal = isatty(STDIN_FILENO) != 0;
    std::string password = ReadSecretLine("New administrator password: ", terminal);
    if (terminal) {
        std::string again = ReadSecretLine("Repeat it: ", terminal);
        // Compared before the next line overwrites the repeated password with zeros.
        bool same = again == password;
        std::fill(again.begin(), again.end(), '\0');
        if (!same) {
            std::fill(password.begin(), password.end(), '\0');
            std::fprintf(stderr, "qelhost: the two passwords differ; nothing was changed\n");
            return 1;
        }
    }
    // Counts bytes, so a letter that takes two in UTF-8 counts twice. An empty password passes
    // this check and goes on to StorePasswordHash.
    if (!password.empty() && password.size() < 8) {
        std::fill(password.begin(), password.end(), '\0');
        std::fprintf(
            stderr, "qelhost: the password must have at least 8 characters; nothing was changed\n");
        return 1;
    }
    bool stored = StorePasswordHash(settings.PasswordFile(), password, &error);
    // Overwritten whether or not the hash was stored; the result is already kept in stored.
    std::fill(password.begin(), password.end(), '\0');
    if (!stored) {
        std::fprintf(stderr, "qelhost: %s; nothing was changed\n", error.c_str());
        return 1;
    }
    // Set by root, it must still be readable by the service: it gets the
    // owner of the site's files and keeps its own mode (0600).
    GiveToSite(settings, settings.PasswordFile(), false);
    std::printf("qelhost: the administrator password of %s is set (user \"%s\")\n",
                settings.siteRoot.c_str(), settings.adminUser.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return UsageError("no command given");
    std::string command = argv[1];
    // With the command alone, argc is 2 and the range is empty, so args may be empty in every
    // function called below.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::string text =
            args.empty() ? "" : CommandHelpText(args[0], args.size() > 1 ? args[1] : "");
        // "help" with no name, or with a name that matches nothing, prints the overview and still
        // returns 0.
        std::printf("%s", (text.empty() ? OverviewHelp() : text).c_str());
        return 0;
    }
    if (command == "--manual-page") { // what the build makes qelhost.1 of
        std::printf("%s", ManualPage(QELHOST_VERSION).c_str());
        return 0;
    }
    // Tested before any command is started, so "restore SITE FILE --help" prints the help and
    // restores nothing.
    if (AsksForHelp(args)) {
        // Only db has a second word that belongs to its name. For the others args[0] is an
        // argument such as the site folder, and passing it on would make the lookup fail. "db
        // --help" leaves the subcommand empty and so explains all the db commands.
        std::string text = CommandHelpText(command, command == "db" && !args.empty() &&
                                                            args[0] != "--help" && args[0] != "-h"
                                                        ? args[0]
                                                        : "");
        if (text.empty())
            return UsageError("unknown command " + command);
        std::printf("%s", text.c_str());
        return 0;
    }
    if (command == "serve")
        return Serve(args);
    if (command == "render")
        return Render(args);
    if (command == "passwd")
        return Passwd(args);
    if (IsAdminCommand(command))
        return RunAdminCommand(command, args);
    if (command == "--version") {
        std::printf("qelhost %s\n", QELHOST_VERSION);
        return 0;
    }
    if (command == "check")
        return CheckCommand(args);
    // Reached when no test above took the command, so a new command needs its branch before this
    // line as well as its entry in the help table.
    return UsageError("unknown command " + command);
}
