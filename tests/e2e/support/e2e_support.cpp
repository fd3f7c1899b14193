// e2e_support.cpp: end-to-end fixture: a temporary site served by qelhost, and
// a small HTTP/1.1 client to talk to it.
#include "tests/e2e/support/e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace qele2e {

namespace fs = std::filesystem;

namespace {

// The longest wait for a single read, not for a whole answer: the time starts anew with each call
// of Fill.
constexpr int kReceiveTimeoutMs = 30000;

// Used for header names and the chunked keyword, whose case does not matter in HTTP. The casts are
// needed because tolower is undefined for negative char values, which bytes above 127 can be.
bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A file that cannot be opened reads as an empty string. The Server constructor relies on that, as
// it may look for the output before the new process has created it.
std::string ReadWholeFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// fork + exec of qelhost; stdin from input, stdout and stderr to files.
pid_t Spawn(const std::vector<std::string> &arguments, int stdinFd, const fs::path &outFile,
            const fs::path &errFile, const RunAs &as = {})
{
    std::vector<char *> argv;
    std::string program = QelhostPath().string();
    argv.push_back(program.data());
    // execv wants pointers to writable characters, so the arguments are copied. argv points into
    // these copies and into program, which must therefore stay unchanged until the exec.
    std::vector<std::string> copies = arguments;
    for (std::string &a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The output files are opened before the change of user below, so they may lie where the
        // new user could not create them.
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When both names are the same, one descriptor serves both streams. Opened twice, the file
        // would have two write positions, and stdout and stderr would overwrite each other.
        int err =
            errFile == outFile ? out : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(stdinFd >= 0 ? stdinFd : open("/dev/null", O_RDONLY), 0);
        dup2(out, 1);
        dup2(err, 2);
        // The order matters: groups and group are changed first, because after setuid the process
        // no longer has the right to do so. User 0 means no change. A failed change ends the child
        // with 126 instead of running the program as the wrong user.
        if (as.user != 0 &&
            (setgroups(0, nullptr) != 0 || setgid(as.group) != 0 || setuid(as.user) != 0))
            _exit(126);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers and stream
        // buffers inherited from the test process.
        _exit(127);
    }
    return pid;
}

// Numbers the output files, so that several servers for one site in the same process do not share
// one.
std::atomic<int> serverCounter{0};

// Copies a site folder as it stands, keeping what the copy would otherwise
// lose: symbolic links stay links, and files linked more than once stay
// linked to each other, so a twin sees the same links as its original.
void CopySiteTree(const fs::path &from, const fs::path &to)
{
    // Maps the device and inode of a file to the first copy made of it, which is how further names
    // of the same file are recognised.
    std::map<std::pair<dev_t, ino_t>, fs::path> linked;
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path target = to / it->path().lexically_relative(from);
        // Has to come before the folder test, since is_directory follows a link and would turn a
        // linked folder into a real one. The old target is removed first because copy_symlink does
        // not replace an existing file.
        if (it->is_symlink()) {
            fs::remove(target);
            fs::copy_symlink(it->path(), target);
        } else if (it->is_directory()) {
            fs::create_directories(target);
        } else {
            struct stat info;
            if (::lstat(it->path().c_str(), &info) == 0 && info.st_nlink > 1) {
                // emplace leaves an existing entry alone and reports it as not fresh. With a and b
                // linked to each other, a is copied and remembered, and b then becomes a hard link
                // to the copy of a.
                auto [seen, fresh] =
                    linked.emplace(std::make_pair(info.st_dev, info.st_ino), target);
                if (!fresh) {
                    fs::remove(target);
                    fs::create_hard_link(seen->second, target);
                    continue;
                }
            }
            // Overwriting is needed because the twin's folder is not empty: the TestSite
            // constructor has already written a qelhost.conf there.
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
        }
    }
}

} // namespace

// This path and the two below are fixed by macros when the tests are built.
fs::path QelhostPath()
{
    return QELHOST_PATH;
}
fs::path ModulePath()
{
    return QELDB_PATH;
}
fs::path EchoModulePath()
{
    return QEL_ECHO_MODULE_PATH;
}

// Returns the first header of that name in the order received. A missing header and an empty one
// both give an empty string.
std::string HttpResponse::Header(std::string_view name) const
{
    for (const auto &[n, v] : headers)
        if (EqualsIgnoreCase(n, name))
            return v;
    return {};
}

// Encodes as an HTML form does, byte by byte and without regard to a charset: "caf\xE9 &" becomes
// "caf%E9+%26". The loop variable is unsigned so that bytes above 127 give a valid index into the
// hex digits.
std::string UrlEncode(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string UrlEncodeFields(const Fields &fields)
{
    std::string out;
    for (const auto &[name, value] : fields) {
        // After the first pair the text holds at least an equals sign, even if name and value are
        // empty, so testing for empty is enough to place the separators: a=1 and an empty b give
        // "a=1&b=".
        if (!out.empty())
            out += '&';
        out += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return out;
}

// Builds the value of an Authorization header for the Basic scheme, which is "user:password" in
// base64.
std::string BasicAuthorization(std::string_view user, std::string_view password)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain = std::string(user) + ":" + std::string(password);
    std::string out;
    size_t i = 0;
    // Three bytes make 24 bits, which are written as four characters of six bits each: "a:b"
    // becomes "YTpi".
    for (; i + 2 < plain.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(plain[i]) << 16) |
                     (static_cast<unsigned char>(plain[i + 1]) << 8) |
                     static_cast<unsigned char>(plain[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One or two bytes are left over. The missing bits count as zero, and equals signs fill the
    // group up to four characters: a lone ":" gives "Og==".
    if (i < plain.size()) {
        unsigned v = static_cast<unsigned char>(plain[i]) << 16;
        if (i + 1 < plain.size())
            v |= static_cast<unsigned char>(plain[i + 1]) << 8;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < plain.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return "Basic " + out;
}

// Connects at once to a numeric IPv4 address. A failure is not thrown but leaves fd_ at -1, which
// the other methods check, so a request over such a connection ends with status 0.
HttpConnection::HttpConnection(int port, const std::string &address) : port_(port)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    // Without this, the system may hold back a small write to join it with the next. The tests
    // that send a bare line break in a packet of its own depend on it leaving immediately.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

HttpConnection::~HttpConnection()
{
    if (fd_ >= 0)
        close(fd_);
}

// send may accept just a part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
// a connection closed by the server into a false result; the default signal would end the whole
// test program.
bool HttpConnection::SendRaw(std::string_view bytes)
{
    if (fd_ < 0)
        return false;
    while (!bytes.empty()) {
        ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Appends whatever one read delivers to buffer_. A timeout, an error and the end of the connection
// all return false, so callers cannot tell them apart.
bool HttpConnection::Fill()
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kReceiveTimeoutMs) <= 0)
        return false;
    char chunk[65536];
    ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0)
        return false;
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
}

// Closes the sending direction alone: the server sees the end of the input while its answer can
// still be read.
void HttpConnection::CloseWrite()
{
    if (fd_ >= 0)
        shutdown(fd_, SHUT_WR);
}

// Waits up to two seconds for the connection to end. A closed connection becomes readable with
// nothing to read, whereas silence means that it is still open. MSG_PEEK leaves a byte that did
// arrive in place for the next Receive.
bool HttpConnection::PeerClosed()
{
    if (fd_ < 0)
        return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0)
        return false;
    char c;
    return recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

bool HttpConnection::Readable(int timeoutMs)
{
    // Bytes may have been taken from the socket already along with an earlier answer, and poll
    // knows nothing of those.
    if (!buffer_.empty())
        return true;
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

// Reads one answer and leaves anything after it in buffer_ for the next call, which is what makes
// several answers on one connection possible. The status is filled in last, so an answer that is
// cut off or does not start like HTTP has status 0.
HttpResponse HttpConnection::Receive(bool head)
{
    HttpResponse response;
    size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!Fill())
            return response;
    std::istringstream lines(buffer_.substr(0, headEnd));
    buffer_.erase(0, headEnd + 4);
    std::string line;
    std::getline(lines, line);
    int status = 0;
    // In "HTTP/1.1 404 Not Found" the pattern skips the version up to the space and reads 404.
    if (line.compare(0, 5, "HTTP/") != 0 || std::sscanf(line.c_str(), "HTTP/%*s %d", &status) != 1)
        return response;
    while (std::getline(lines, line)) {
        // The lines are split at the line feed and keep their carriage return, except for the last
        // one, which was cut off in front of it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t valueStart = line.find_first_not_of(' ', colon + 1);
        response.headers.emplace_back(
            line.substr(0, colon), valueStart == std::string::npos ? "" : line.substr(valueStart));
    }
    std::string length = response.Header("Content-Length");
    // These answers have no body, whatever length they announce. Waiting for one would last until
    // the receive timeout.
    if (head || status == 204 || status == 304) {
    } else if (!length.empty()) {
        size_t wanted = std::stoul(length);
        while (buffer_.size() < wanted)
            if (!Fill())
                return response;
        response.body = buffer_.substr(0, wanted);
        buffer_.erase(0, wanted);
    } else if (EqualsIgnoreCase(response.Header("Transfer-Encoding"), "chunked")) {
        while (true) {
            size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n")) == std::string::npos)
                if (!Fill())
                    return response;
            size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
            // Waits for the size line, the data and the line break after it. For "5\r\nhello\r\n",
            // lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed. The last chunk, of size 0, is
            // consumed the same way before the loop ends.
            while (buffer_.size() < lineEnd + 2 + size + 2)
                if (!Fill())
                    return response;
            response.body += buffer_.substr(lineEnd + 2, size);
            buffer_.erase(0, lineEnd + 2 + size + 2);
            if (size == 0)
                break;
        }
    } else {
        // With neither a length nor chunks, the body lasts until the server closes the connection.
        while (Fill()) {
        }
        response.body = std::move(buffer_);
        buffer_.clear();
    }
    response.status = status;
    return response;
}

HttpResponse HttpConnection::Request(const std::string &method, const std::string &target,
                                     const Fields &headers, const std::string &body)
{
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : headers) {
        request += name + ": " + value + "\r\n";
        if (EqualsIgnoreCase(name, "Content-Length"))
            hasLength = true;
    }
    // A length given by the caller is left as it is. Otherwise a POST states its length even when
    // the body is empty, so that the server need not guess whether one follows.
    if (!hasLength && (!body.empty() || method == "POST"))
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    if (!SendRaw(request))
        return {};
    return Receive(method == "HEAD");
}

TestSite::TestSite()
{
    // mkdtemp replaces the six X in place, so it needs a writable string, and pattern afterwards
    // holds the real name.
    std::string pattern = (fs::temp_directory_path() / "qel-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    // The site is a subfolder, which leaves room beside it for the servers' output files without
    // their becoming part of the site.
    root_ = folder_ / "site";
    // The suites' pages are Latin-1: an existing Latin-1 site, unless a
    // test sets charset = utf-8 (a later line wins).
    fs::create_directories(root_ / ".qel");
    std::ofstream(root_ / ".qel" / "qelhost.conf") << "charset = ISO-8859-1\n";
}

TestSite::~TestSite()
{
    // With the error code, a failed removal is ignored instead of throwing from a destructor.
    // Setting QEL_E2E_KEEP leaves the folder for inspection.
    std::error_code ec;
    if (!std::getenv("QEL_E2E_KEEP"))
        fs::remove_all(folder_, ec);
}

// Each change is made to the mirrors as well, the copies of this site that Server registers for
// its twins, so both servers see the same files. An existing file is emptied and rewritten in
// place, and binary mode keeps every byte as given.
void TestSite::WriteFile(const std::string &relativePath, std::string_view content) const
{
    for (const TestSite *mirror : mirrors_)
        mirror->WriteFile(relativePath, content);
    fs::path path = root_ / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Both paths are relative to the site, so each mirror links its own files and not those of the
// original.
void TestSite::HardLink(const std::string &existing, const std::string &newPath) const
{
    for (const TestSite *mirror : mirrors_)
        mirror->HardLink(existing, newPath);
    fs::create_directories((root_ / newPath).parent_path());
    fs::create_hard_link(root_ / existing, root_ / newPath);
}

// The target is stored as it is given. A relative one is resolved from the folder of the link, not
// from the root of the site.
void TestSite::SymbolicLink(const std::string &target, const std::string &newPath) const
{
    for (const TestSite *mirror : mirrors_)
        mirror->SymbolicLink(target, newPath);
    fs::create_directories((root_ / newPath).parent_path());
    fs::create_symlink(target, root_ / newPath);
}

std::string TestSite::ReadFile(const std::string &relativePath) const
{
    return ReadWholeFile(root_ / relativePath);
}

// Appends to the settings, so an earlier line for the same name stays in the file, and line
// numbers grow with each call.
void TestSite::AddSetting(const std::string &name, const std::string &value) const
{
    for (const TestSite *mirror : mirrors_)
        mirror->AddSetting(name, value);
    fs::create_directories(root_ / ".qel");
    std::ofstream out(root_ / ".qel" / "qelhost.conf", std::ios::app);
    out << name << " = " << value << "\n";
}

void TestSite::SetAdminPassword(const std::string &password) const
{
    for (const TestSite *mirror : mirrors_)
        mirror->SetAdminPassword(password);
    // Runs the real command with the password on its standard input, so the stored form is
    // whatever qelhost itself writes. Mirrors run it separately for their own folder.
    CommandResult result = RunQelhost({"passwd", root_.string()}, password + "\n");
    if (result.exitCode != 0)
        throw std::runtime_error("qelhost passwd failed: " + result.err);
}

CommandResult RunQelhost(const std::vector<std::string> &arguments, const std::string &input)
{
    return RunQelhostAs({}, arguments, input);
}

CommandResult RunQelhostAs(const RunAs &as, const std::vector<std::string> &arguments,
                           const std::string &input)
{
    // QEL_TEST_MODULE serves render too, unless the command names a module.
    const char *testModule = std::getenv("QEL_TEST_MODULE");
    // The call repeats itself with the option added, and since --module is then present, it does
    // so just once. An empty variable counts as unset.
    if (!arguments.empty() && arguments[0] == "render" && testModule && *testModule &&
        std::find(arguments.begin(), arguments.end(), "--module") == arguments.end()) {
        std::vector<std::string> withModule = arguments;
        withModule.push_back("--module");
        withModule.push_back(testModule);
        return RunQelhostAs(as, withModule, input);
    }
    // mkstemp reserves the names by creating the files; Spawn opens them again by name. As the
    // output goes to files and not to pipes, the child cannot block on a full pipe while this
    // function waits for it to end.
    char outName[] = "/tmp/qel-e2e-out-XXXXXX";
    char errName[] = "/tmp/qel-e2e-err-XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    close(outFd);
    close(errFd);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    pid_t pid = Spawn(arguments, pipeFds[0], outName, errName, as);
    close(pipeFds[0]);
    if (!input.empty()) {
        ssize_t ignored = write(pipeFds[1], input.data(), input.size());
        (void)ignored;
    }
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    CommandResult result;
    // A process ended by a signal gives -1. The codes 126 and 127 can come from Spawn, when
    // changing the user or starting the program failed.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadWholeFile(outName);
    result.err = ReadWholeFile(errName);
    unlink(outName);
    unlink(errName);
    return result;
}

// Captures the standard output only; what the command writes to stderr goes where the test's own
// stderr goes.
CommandResult RunShell(const std::string &command)
{
    CommandResult result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.out.append(chunk, got);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Binding to port 0 lets the system choose a free port, and getsockname tells which one it was.
// The port is given up again before returning, so it should be used soon.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Chooses the module, starts a twin if one is wanted, spawns qelhost and returns once it answers.
// Nothing is thrown when the server fails to start: pid_ is then -1, and Output still has what it
// printed.
Server::Server(const TestSite &site, const ServerOptions &options) : site_(&site)
{
    outputFile_ =
        site.Root().parent_path() / ("server-" + std::to_string(++serverCounter) + ".out");
    // Port 0 lets the system choose, so tests can run side by side. The actual port is read from
    // the server's output further down.
    std::vector<std::string> arguments = {"serve", site.Root().string(), "--port", "0"};
    std::string module = options.module;
    const char *testModule = std::getenv("QEL_TEST_MODULE");
    const char *compareModule = std::getenv("QEL_TEST_COMPARE_MODULE");
    // A site whose settings name its module keeps it.
    std::istringstream conf(site.ReadFile(".qel/qelhost.conf"));
    bool siteNamesModule = false;
    // The name must open the line and be followed by a space or an equals sign, so a commented-out
    // line or a longer name does not count.
    for (std::string line; std::getline(conf, line);)
        if (line.rfind("module ", 0) == 0 || line.rfind("module=", 0) == 0)
            siteNamesModule = true;
    // The options come first, then the site's own settings, then QEL_TEST_MODULE. A twin is
    // started only in the last case, where a test has no wish of its own about the module.
    if (module.empty() && !siteNamesModule && testModule && *testModule) {
        module = testModule;
        if (compareModule && *compareModule) {
            // The twin starts from a copy of the site as it stands now.
            twinSite_ = std::make_unique<TestSite>();
            CopySiteTree(site.Root(), twinSite_->Root());
            ServerOptions twinOptions = options;
            // With a module in its options, the twin's constructor skips this branch and so does
            // not start a twin of its own.
            twinOptions.module = compareModule;
            twin_ = std::make_unique<Server>(*twinSite_, twinOptions);
            if (!twin_->Running())
                ADD_FAILURE() << "the twin with " << compareModule << " did not start:\n"
                              << twin_->Output();
            // From here on, changes to the site reach the twin's copy too. The destructor takes
            // the entry out again.
            site.mirrors_.push_back(twinSite_.get());
        }
    }
    if (!module.empty()) {
        arguments.push_back("--module");
        arguments.push_back(module);
    }
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    for (size_t i = 0; i + 1 < options.arguments.size(); ++i)
        if (options.arguments[i] == "--bind" && options.arguments[i + 1] != "0.0.0.0")
            address_ = options.arguments[i + 1];
    pid_ = Spawn(arguments, -1, outputFile_, outputFile_, options.as);

    // The server says where it listens; then it must answer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The server ended by itself, for example over a bad setting. It has been collected here,
        // so pid_ is cleared to keep Stop from signalling a number that may belong to another
        // process by then.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::string output = ReadWholeFile(outputFile_);
        size_t at = output.find(" on http://");
        if (at == std::string::npos && (at = output.find(" on https://")) != std::string::npos)
            secure_ = true;
        if (at != std::string::npos) {
            size_t colon = output.find(':', at + (secure_ ? 12 : 11));
            size_t slash = output.find('/', colon);
            if (colon != std::string::npos && slash != std::string::npos) {
                port_ = std::atoi(output.substr(colon + 1, slash - colon - 1).c_str());
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Uses what is left of the same 30 seconds. Each attempt opens a new connection, because a
    // failed one cannot be used again.
    while (port_ > 0 && std::chrono::steady_clock::now() < deadline) {
        HttpConnection probe(port_, address_);
        // A path that is never a page, so that probing runs no tag; an
        // HTTPS server is ready once it accepts.
        if (probe.Connected() && (secure_ || probe.Request("HEAD", "/.qel-e2e-probe").status != 0))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Not ready in time: the process is ended, so the object is left in the same state as after a
    // failed start.
    Stop();
}

// Starts the command and returns without waiting, so a test can act on it and read its output
// while it runs.
RunningCommand::RunningCommand(const std::vector<std::string> &arguments)
{
    char outName[] = "/tmp/qel-e2e-out-XXXXXX";
    char errName[] = "/tmp/qel-e2e-err-XXXXXX";
    close(mkstemp(outName));
    close(mkstemp(errName));
    outFile_ = outName;
    errFile_ = errName;
    pid_ = Spawn(arguments, -1, outFile_, errFile_);
}

RunningCommand::~RunningCommand()
{
    // Wait after the kill collects the process, so that none is left behind as a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
    unlink(outFile_.c_str());
    unlink(errFile_.c_str());
}

int RunningCommand::Wait()
{
    // A positive pid_ means not yet collected. Negating it marks the process as done while keeping
    // its number, so later calls return the stored status at once. That status is the raw one of
    // waitpid, not an exit code.
    if (pid_ > 0) {
        waitpid(pid_, &status_, 0);
        pid_ = -pid_;
    }
    return status_;
}

std::string RunningCommand::Out() const
{
    return ReadWholeFile(outFile_);
}

std::string RunningCommand::Err() const
{
    return ReadWholeFile(errFile_);
}

Server::~Server()
{
    Stop();
    if (twinSite_) {
        // The site can outlive this server, and its mirror list would then point to the twin's
        // destroyed site. For the same reason the site must still exist when a server is
        // destroyed.
        auto &mirrors = site_->mirrors_;
        for (size_t i = 0; i < mirrors.size(); ++i)
            if (mirrors[i] == twinSite_.get())
                mirrors.erase(mirrors.begin() + static_cast<long>(i));
    }
}

std::string Server::Output() const
{
    return ReadWholeFile(outputFile_);
}

// Opens a connection for this one request, so requests sent through Server share no connection
// state. A failed connection shows as status 0.
HttpResponse Server::SendOnce(const std::string &method, const std::string &target,
                              const Fields &headers, const std::string &body) const
{
    HttpConnection connection(port_, address_);
    return connection.Request(method, target, headers, body);
}

HttpResponse Server::Send(const std::string &method, const std::string &target,
                          const Fields &headers, const std::string &body) const
{
    // The caller gets this answer in every case; the twin's is used for the comparison alone, and
    // differences are reported as test failures.
    HttpResponse response = SendOnce(method, target, headers, body);
    if (!twin_ || !twin_->Running())
        return response;
    // The twin listens on a port of its own and its site lives elsewhere:
    // where a request names the address (Origin, Referer) it names the
    // twin's, and where a page shows the address or the site's path, it
    // shows its own.
    auto replaceAll = [](std::string *text, const std::string &from, const std::string &to) {
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // text is not replaced again.
        for (size_t at = text->find(from); at != std::string::npos;
             at = text->find(from, at + to.size()))
            text->replace(at, from.size(), to);
    };
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    const std::string twinAddress = "127.0.0.1:" + std::to_string(twin_->port_);
    Fields twinHeaders = headers;
    for (auto &header : twinHeaders)
        replaceAll(&header.second, address, twinAddress);
    std::string twinBody = body;
    replaceAll(&twinBody, address, twinAddress);
    HttpResponse other = twin_->SendOnce(method, target, twinHeaders, twinBody);
    // The reverse of the change made to the request: the twin's path and address become those of
    // this server, so that only real differences between the modules remain.
    replaceAll(&other.body, twinSite_->Root().string(), site_->Root().string());
    replaceAll(&other.body, twinAddress, address);
    // Status and body are compared, headers are not.
    if (other.status != response.status || other.body != response.body) {
        size_t at = 0;
        while (at < response.body.size() && at < other.body.size() &&
               response.body[at] == other.body[at])
            ++at;
        auto around = [&](const std::string &text) {
            // Shows up to 80 bytes before the first difference and 200 in all. The position is
            // never beyond the end of either body, so substr cannot throw.
            return text.substr(at < 80 ? 0 : at - 80, 200);
        };
        ADD_FAILURE() << "the two modules answer " << method << " " << target
                      << " differently: status " << response.status << " and " << other.status
                      << ", bodies of " << response.body.size() << " and " << other.body.size()
                      << " bytes, first difference at byte " << at << "\n  module under test: ..."
                      << around(response.body) << "\n  compared module:   ..."
                      << around(other.body);
    }
    return response;
}

HttpResponse Server::Get(const std::string &target, const Fields &headers) const
{
    return Send("GET", target, headers, {});
}

HttpResponse Server::PostForm(const std::string &target, const Fields &fields,
                              const Fields &headers) const
{
    Fields all = headers;
    all.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    return Send("POST", target, all, UrlEncodeFields(fields));
}

HttpResponse Server::PostMultipart(const std::string &target, const Fields &fields,
                                   const Fields &headers) const
{
    // The values are written as they are, so none of them may contain this boundary after a line
    // break; it would end the value early.
    const std::string boundary = "----qele2eBoundary7MA4YWxkTrZu0gW";
    std::string body;
    for (const auto &[name, value] : fields) {
        body +=
            "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value + "\r\n";
    }
    // The two dashes after the boundary mark the end of the last part. With no fields at all, this
    // line is the entire body.
    body += "--" + boundary + "--\r\n";
    Fields all = headers;
    all.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
    return Send("POST", target, all, body);
}

// Asks the server to end, gives it 20 seconds and kills it after that. The result is its exit
// code, or -1 if it was not running, was ended by a signal or had to be killed. The twin is
// stopped first, and its result is not looked at.
int Server::Stop()
{
    if (twin_)
        twin_->Stop();
    // Makes a second call harmless: the destructor calls Stop again after a test has already done
    // so.
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    // Can wait without a limit, since SIGKILL cannot be caught or ignored.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

} // namespace qele2e
