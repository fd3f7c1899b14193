// qelhost behind nginx: two processes serving one site behind an nginx of the
// test on ports that are not 80, once with plain HTTP and once with TLS ended
// at nginx. An administrator form posted through it is accepted, the visitor
// nginx names is the client the host sees, and the password rule looks past
// nginx at that visitor.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/e2e/support/e2e_support.h"
#include "tests/support/eventually.h"

extern char **environ;

namespace {

using qele2e::CommandResult;
using qele2e::FreePort;
using qele2e::RunShell;
using qele2e::Server;
using qele2e::ServerOptions;
using qele2e::TestSite;

const char kPassword[] = "correct horse battery";
const char kNginx[] = "/usr/sbin/nginx";

// The directives of packaging/running.md's nginx example, as the test's
// nginx uses them.
const char kProxyDirectives[] = R"(
            proxy_pass http://qelhost;
            proxy_set_header Host $http_host;
            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
            proxy_set_header X-Forwarded-Proto $scheme;
            proxy_next_upstream error timeout http_502 http_503;
)";

// An nginx of the test in a folder of its own, stopped with the object.
class Nginx {
public:
    Nginx(const std::filesystem::path &folder, const std::vector<int> &upstreams, int plainPort,
          int tlsPort)
        : folder_(folder)
    {
        std::filesystem::create_directories(folder / "logs");
        CommandResult made = RunShell(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
            "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() + "' 2>&1");
        if (made.exitCode != 0) {
            why_ = made.out;
            return;
        }
        std::string servers;
        for (int port : upstreams)
            servers += "        server 127.0.0.1:" + std::to_string(port) + ";\n";
        const std::string f = folder.string();
        std::ofstream(folder / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << f << "/nginx.pid;\nerror_log " << f
            << "/logs/error.log;\nevents { worker_connections 64; }\nhttp {\n"
            << "    access_log off;\n    client_body_temp_path " << f << "/body;\n"
            << "    proxy_temp_path " << f << "/proxy;\n    fastcgi_temp_path " << f
            << "/fastcgi;\n    uwsgi_temp_path " << f << "/uwsgi;\n    scgi_temp_path " << f
            << "/scgi;\n    upstream qelhost {\n"
            << servers << "    }\n    server {\n        listen 127.0.0.1:" << plainPort
            << ";\n        location / {" << kProxyDirectives << "        }\n    }\n"
            << "    server {\n        listen 127.0.0.1:" << tlsPort << " ssl;\n"
            << "        ssl_certificate " << f << "/cert.pem;\n        ssl_certificate_key " << f
            << "/key.pem;\n        location / {" << kProxyDirectives << "        }\n    }\n}\n";
        const std::string prefix = f + "/", conf = f + "/nginx.conf",
                          errorLog = f + "/logs/error.log";
        const char *argv[] = {kNginx,       "-p", prefix.c_str(),   "-c",
                              conf.c_str(), "-e", errorLog.c_str(), nullptr};
        if (posix_spawn(&pid_, kNginx, nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
            pid_ = -1;
            why_ = "nginx could not be started";
            return;
        }
        // Ready when both ports answer.
        if (!qeltest::Eventually([&] {
                return qele2e::HttpConnection(plainPort).Connected() &&
                       qele2e::HttpConnection(tlsPort).Connected();
            }))
            why_ = "nginx did not listen: " + RunShell("cat '" + errorLog + "'").out;
    }
    ~Nginx()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &Why() const { return why_; }
    std::filesystem::path Certificate() const { return folder_ / "cert.pem"; }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string why_;
};

class BehindNginx : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(kNginx, X_OK) != 0)
            GTEST_SKIP() << "nginx is not installed";
        site_.WriteFile("who.html", "<testEcho cgi=REMOTE_ADDR text=| cgi=SERVER_NAME>");
        site_.AddSetting("trusted_proxies", "127.0.0.1");
        site_.SetAdminPassword(kPassword);
        for (auto &server : servers_) {
            server = std::make_unique<Server>(site_,
                                              ServerOptions{qele2e::EchoModulePath().string(), {}});
            ASSERT_TRUE(server->Running()) << server->Output();
        }
        plainPort_ = FreePort();
        tlsPort_ = FreePort();
        while (tlsPort_ == plainPort_)
            tlsPort_ = FreePort();
        nginx_ = std::make_unique<Nginx>(site_.Root().parent_path() / "nginx",
                                         std::vector<int>{servers_[0]->Port(), servers_[1]->Port()},
                                         plainPort_, tlsPort_);
        ASSERT_EQ(nginx_->Why(), "");
    }

    // curl through nginx: the status, then the body after a newline.
    std::string Curl(bool tls, const std::string &path, const std::string &options = "")
    {
        const std::string base = std::string(tls ? "https" : "http") +
                                 "://127.0.0.1:" + std::to_string(tls ? tlsPort_ : plainPort_);
        return RunShell("curl -sS --max-time 20 --cacert '" + nginx_->Certificate().string() +
                        "' -w '\\n%{http_code}' " + options + " '" + base + path + "' 2>&1")
            .out;
    }
    std::string Origin(bool tls) const
    {
        return std::string(tls ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(tls ? tlsPort_ : plainPort_);
    }

    TestSite site_;
    std::unique_ptr<Server> servers_[2];
    std::unique_ptr<Nginx> nginx_;
    int plainPort_ = 0, tlsPort_ = 0;
};

TEST_F(BehindNginx, AnAdministratorFormIsAcceptedWithAndWithoutTlsAtNginx)
{
    const std::string admin = std::string("-u 'admin:") + kPassword + "' ";
    for (bool tls : {false, true}) {
        const std::string post = admin + "--data testBody=yes -H 'Origin: " + Origin(tls) + "' ";
        EXPECT_EQ(Curl(tls, "/qel-admin/preferences", post + "-o /dev/null"), "\n200")
            << (tls ? "TLS at nginx" : "plain nginx");
        // The other scheme at the same host and port is another site.
        const std::string foreign =
            admin + "--data testBody=yes -H 'Origin: " + (tls ? "http" : "https") +
            "://127.0.0.1:" + std::to_string(tls ? tlsPort_ : plainPort_) + "' -o /dev/null";
        EXPECT_EQ(Curl(tls, "/qel-admin/preferences", foreign), "\n403") << tls;
    }
}

TEST_F(BehindNginx, TheVisitorNginxNamesIsTheClient)
{
    // nginx appends the address it saw (this machine) to the visitor's list.
    EXPECT_EQ(Curl(false, "/who.html"), "[127.0.0.1]|[127.0.0.1]\n200");
    EXPECT_EQ(Curl(false, "/who.html", "-H 'X-Forwarded-For: 198.51.100.4'"),
              "[198.51.100.4]|[127.0.0.1]\n200");
    // A visitor from elsewhere gets no password prompt over plain HTTP, and
    // may log in when nginx speaks TLS to it.
    const std::string remote =
        std::string("-H 'X-Forwarded-For: 198.51.100.4' -o /dev/null -u 'admin:") + kPassword +
        "' ";
    EXPECT_EQ(Curl(false, "/qel-admin/preferences", remote), "\n403");
    EXPECT_EQ(Curl(true, "/qel-admin/preferences", remote), "\n200");
}

TEST_F(BehindNginx, OneProcessStoppedLeavesTheSiteServed)
{
    EXPECT_EQ(servers_[0]->Stop(), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Curl(false, "/who.html", "-o /dev/null"), "\n200") << i;
}

} // namespace
