// e2e_support.h: end-to-end fixture: a temporary site served by qelhost, and
// a small HTTP/1.1 client to talk to it.
//
//   qele2e::TestSite site;                      // empty site in a temporary folder
//   site.WriteFile("index.html", "<p>hi</p>");  // pages and any other file
//   site.SetAdminPassword("secret");            // runs qelhost passwd SITE
//   qele2e::Server server(site);                // qelhost serve SITE on a free port
//   qele2e::HttpResponse r = server.Get("/index.html");
//   r = server.PostForm("/form.html", {{"name", "value"}});
//   r = server.PostMultipart("/form.html", {{"name", "value"}});
//   server.Stop();                              // SIGTERM; the exit status
//
// The server loads the module built beside qelhost unless ServerOptions (or a
// "module" setting) names another, such as EchoModulePath(), the host's test
// module. Everything is removed when the TestSite goes.
//
// Two environment variables serve the runs with another build of the module
// (the win32-host stage of qel.sh): QEL_TEST_MODULE is the module of every
// server whose options name none (e.g. build/win32/qeldb.dll); with
// QEL_TEST_COMPARE_MODULE as well, each such server gets a twin serving a
// copy of the same site with that module (e.g. the native libqeldb.so), every
// request through Server goes to both, and any difference in status or body
// fails the test. Files written to the site go to the twin's copy too.
#ifndef QEL_TESTS_E2E_SUPPORT_H
#define QEL_TESTS_E2E_SUPPORT_H

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qele2e {

// Paths of the programs under test, fixed at build time.
std::filesystem::path QelhostPath();
std::filesystem::path ModulePath();     // libqeldb.so, the real module
std::filesystem::path EchoModulePath(); // the host's test module

using Fields = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    int status = 0; // 0: no (complete) response was received
    Fields headers; // in the order received, names as sent
    std::string body;
    // The first header of that name (any letter case), or "".
    std::string Header(std::string_view name) const;
};

// "a b&c" -> "a+b%26c": form encoding of every byte but the unreserved ones.
std::string UrlEncode(std::string_view text);
std::string UrlEncodeFields(const Fields &fields);
// The value of an Authorization header for HTTP Basic.
std::string BasicAuthorization(std::string_view user, std::string_view password);

// One client connection; several requests may go over it (keep-alive).
class HttpConnection {
public:
    explicit HttpConnection(int port, const std::string &address = "127.0.0.1");
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    bool Connected() const { return fd_ >= 0; }
    // Sends bytes as they are (for malformed requests).
    bool SendRaw(std::string_view bytes);
    // Reads one response; head is true for the answer to a HEAD request.
    HttpResponse Receive(bool head = false);
    // Sends a request with Host and Content-Length added, then reads the answer.
    HttpResponse Request(const std::string &method, const std::string &target,
                         const Fields &headers = {}, const std::string &body = {});
    // Ends the sending side (the server then sees the end of the request).
    void CloseWrite();
    // True when the server closed the connection.
    bool PeerClosed();
    // True when something (an answer, or the end) arrives within the time.
    bool Readable(int timeoutMs);

private:
    bool Fill();
    int fd_ = -1;
    int port_;
    std::string buffer_; // received, not yet consumed
};

// A site folder in a temporary folder, removed with everything in it.
class TestSite {
public:
    TestSite();
    ~TestSite();
    TestSite(const TestSite &) = delete;
    TestSite &operator=(const TestSite &) = delete;

    const std::filesystem::path &Root() const { return root_; }
    // Writes a file of the site (folders made as needed); path relative to it.
    void WriteFile(const std::string &relativePath, std::string_view content) const;
    std::string ReadFile(const std::string &relativePath) const;
    // Gives a file of the site another name (folders made as needed; both
    // paths relative to the site): a hard link, or a symbolic link whose
    // target is written as given.
    void HardLink(const std::string &existing, const std::string &newPath) const;
    void SymbolicLink(const std::string &target, const std::string &newPath) const;
    // Appends "name = value" to .qel/qelhost.conf.
    void AddSetting(const std::string &name, const std::string &value) const;
    // Sets the administrator password (qelhost passwd SITE, one line on stdin).
    void SetAdminPassword(const std::string &password) const;

private:
    friend class Server;
    std::filesystem::path folder_;                  // the temporary folder
    std::filesystem::path root_;                    // folder_/site
    mutable std::vector<const TestSite *> mirrors_; // twins' copies, kept in step
};

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs qelhost with the arguments, feeding input on its standard input.
CommandResult RunQelhost(const std::vector<std::string> &arguments, const std::string &input = {});
// Runs a shell command; out is its standard output (add 2>&1 for errors too).
CommandResult RunShell(const std::string &command);
// A loopback port nobody listens on now.
int FreePort();

// The user a qelhost runs as (for a test that runs as root); 0: this one.
struct RunAs {
    uid_t user = 0;
    gid_t group = 0;
};
CommandResult RunQelhostAs(const RunAs &as, const std::vector<std::string> &arguments,
                           const std::string &input = {});

// A qelhost command running beside the test, to be stopped or waited for.
class RunningCommand {
public:
    explicit RunningCommand(const std::vector<std::string> &arguments);
    ~RunningCommand(); // kills it when it still runs
    RunningCommand(const RunningCommand &) = delete;
    RunningCommand &operator=(const RunningCommand &) = delete;

    pid_t Pid() const { return pid_ > 0 ? pid_ : -pid_; }
    int Wait(); // waits for its end; the status of waitpid
    std::string Out() const;
    std::string Err() const;

private:
    pid_t pid_ = 0; // negated once waited for
    int status_ = -1;
    std::filesystem::path outFile_, errFile_;
};

struct ServerOptions {
    std::string module;                 // "" : the site's setting or qelhost's default
    std::vector<std::string> arguments; // more arguments for qelhost serve
    RunAs as;                           // the user it runs as
};

// qelhost serve SITE --port 0, running until Stop or destruction.
class Server {
public:
    explicit Server(const TestSite &site, const ServerOptions &options = {});
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }
    bool Secure() const { return secure_; } // it said it serves https://
    pid_t Pid() const { return pid_; }
    const std::string &Address() const { return address_; }
    // What qelhost wrote to standard output and standard error so far.
    std::string Output() const;

    HttpResponse Get(const std::string &target, const Fields &headers = {}) const;
    HttpResponse PostForm(const std::string &target, const Fields &fields,
                          const Fields &headers = {}) const;
    HttpResponse PostMultipart(const std::string &target, const Fields &fields,
                               const Fields &headers = {}) const;
    HttpResponse Send(const std::string &method, const std::string &target, const Fields &headers,
                      const std::string &body) const;

    // Sends SIGTERM and waits; returns the exit status (-1 when it had to be killed).
    int Stop();

private:
    HttpResponse SendOnce(const std::string &method, const std::string &target,
                          const Fields &headers, const std::string &body) const;

    pid_t pid_ = -1;
    int port_ = 0;
    bool secure_ = false;
    std::string address_ = "127.0.0.1"; // where it listens ("--bind", loopback unless given)
    std::filesystem::path outputFile_;
    const TestSite *site_ = nullptr;
    std::unique_ptr<TestSite> twinSite_; // the copy the twin serves
    std::unique_ptr<Server> twin_;       // the same site with the module compared against
};

} // namespace qele2e

#endif
