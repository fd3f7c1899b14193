// The Windows bridge in the real host: qelhost serves pages through
// qelbridge.exe under Wine. A bridge that dies or hangs answers its request
// with the host's notice and an error-log entry, and the next request gets a
// new bridge; several requests are served at once by several bridges.
//
// Needs the win32 build: QEL_WIN32_BUILD names its folder (qelbridge.exe,
// qelbridge_test_module.dll and its Wine prefix); skipped without it.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_support.h"
#include "tests/support/eventually.h"

namespace {

namespace fs = std::filesystem;

// The page around a tag whose bridge failed midway: the host's notice in
// its place, saying what the host knows of the call.
std::string Noticed(const std::string &tag, bool changed = false)
{
    return "<p>before</p><div class=\"qel-error\" role=\"alert\"><div class=\"qel-error-message\">The &lt;" +
           tag + "&gt; tag was cut off: the module stopped during the call. " +
           (changed ? "The outcome is unknown: a record may have been stored or changed; look "
                      "before trying again."
                    : "Nothing was stored or changed.") +
           "</div></div><p>after</p>";
}

// The process ids of qelhost's children: its bridges, under Wine.
std::vector<int> Children(pid_t parent)
{
    std::vector<int> children;
    qele2e::CommandResult listed = qele2e::RunShell("pgrep -P " + std::to_string(parent));
    std::istringstream lines(listed.out);
    int pid;
    while (lines >> pid)
        children.push_back(pid);
    return children;
}

class BridgeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *build = std::getenv("QEL_WIN32_BUILD");
        if (!build || !*build)
            GTEST_SKIP() << "QEL_WIN32_BUILD is not set (the win32-host stage sets it)";
        const fs::path module = fs::path(build) / "qelbridge_test_module.dll";
        ASSERT_TRUE(fs::exists(module)) << module;
        site_.AddSetting("module_deadline_ms", "5000");
        site_.AddSetting("threads", "4");
        site_.WriteFile("alive.html", "<p><bridgeAlive></p>");
        site_.WriteFile("die.html", "<p>before</p><bridgeDie><p>after</p>");
        site_.WriteFile("hang.html", "<p>before</p><bridgeHang><p>after</p>");
        for (const char *tag : {"bridgeDieAfterCount", "bridgeDieAfterWrite"})
            site_.WriteFile(std::string(tag) + ".html",
                            std::string("<p>before</p><qelSetVar name=\"count\" value=\"none\"><") +
                                tag + "><p>after</p>[&qelVar(count);]");
        qele2e::ServerOptions options;
        options.module = module.string();
        server_ = std::make_unique<qele2e::Server>(site_, options);
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    std::string ErrorLog() const { return site_.ReadFile(".qel/logs/error.log"); }

    qele2e::TestSite site_;
    std::unique_ptr<qele2e::Server> server_;
};

TEST_F(BridgeEndToEnd, ABridgeThatDiesGetsTheNoticeAndTheNextRequestANewBridge)
{
    qele2e::HttpResponse alive = server_->Get("/alive.html");
    ASSERT_EQ(alive.status, 200);
    ASSERT_EQ(alive.body.rfind("<p>alive ", 0), 0u) << alive.body;
    // What the module printed went to standard error, beside the stream.
    EXPECT_NE(server_->Output().find("noise on standard output"), std::string::npos)
        << server_->Output();

    qele2e::HttpResponse died = server_->Get("/die.html");
    EXPECT_EQ(died.status, 200);
    EXPECT_EQ(died.body, Noticed("bridgeDie"));
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("/die.html"), std::string::npos) << log;
    EXPECT_NE(log.find("the module bridge failed: the bridge stopped answering"), std::string::npos)
        << log;

    for (int i = 0; i < 3; ++i) {
        qele2e::HttpResponse again = server_->Get("/alive.html");
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body.rfind("<p>alive ", 0), 0u) << again.body;
    }
}

TEST_F(BridgeEndToEnd, ABridgeCutOffMidwayLeavesNoCountAndSaysWhetherDataChanged)
{
    // The count the tag set before it died is gone (the page's own value is
    // back), and the notice says whether the host stored anything meanwhile.
    qele2e::HttpResponse counted = server_->Get("/bridgeDieAfterCount.html");
    EXPECT_EQ(counted.body, Noticed("bridgeDieAfterCount") + "[none]");
    qele2e::HttpResponse written = server_->Get("/bridgeDieAfterWrite.html");
    EXPECT_EQ(written.body, Noticed("bridgeDieAfterWrite", true) + "[none]");
    const std::string log = ErrorLog();
    EXPECT_NE(log.find("\tbridgeDieAfterWrite\tThe <bridgeDieAfterWrite> tag was cut off"),
              std::string::npos)
        << log;
}

TEST_F(BridgeEndToEnd, ABridgeKilledWhileIdleIsReplacedBeforeAnyoneNeedsIt)
{
    ASSERT_EQ(server_->Get("/alive.html").status, 200);
    const std::vector<int> before = Children(server_->Pid());
    ASSERT_FALSE(before.empty());
    for (int pid : before)
        kill(pid, SIGKILL);
    // The keeper reaps the dead bridges and starts new ones, without a request.
    std::vector<int> after;
    auto replaced = [&] {
        after = Children(server_->Pid());
        for (int pid : after)
            if (std::find(before.begin(), before.end(), pid) == before.end())
                return true;
        return false;
    };
    EXPECT_TRUE(qeltest::Eventually(replaced, std::chrono::seconds(30)))
        << "no new bridge after the old ones were killed";
    for (int i = 0; i < 3; ++i) {
        qele2e::HttpResponse alive = server_->Get("/alive.html");
        EXPECT_EQ(alive.body.rfind("<p>alive ", 0), 0u) << alive.body;
    }
    EXPECT_EQ(ErrorLog().find("the module bridge failed"), std::string::npos) << ErrorLog();
}

TEST_F(BridgeEndToEnd, ABridgeCallEndsWithThePagesDeadline)
{
    // With page_timeout_ms below module_deadline_ms, a hung call is stopped
    // when the page runs out of time.
    server_->Stop();
    site_.AddSetting("page_timeout_ms", "1500");
    qele2e::ServerOptions options;
    options.module =
        (fs::path(std::getenv("QEL_WIN32_BUILD")) / "qelbridge_test_module.dll").string();
    server_ = std::make_unique<qele2e::Server>(site_, options);
    ASSERT_TRUE(server_->Running()) << server_->Output();
    const auto started = std::chrono::steady_clock::now();
    qele2e::HttpResponse hung = server_->Get("/hang.html");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
    EXPECT_EQ(hung.body, Noticed("bridgeHang"));
    EXPECT_NE(ErrorLog().find("no answer before the page ran out of time; the bridge was stopped"),
              std::string::npos)
        << ErrorLog();
}

TEST_F(BridgeEndToEnd, ABridgeThatHangsIsStoppedAtTheDeadline)
{
    qele2e::HttpResponse hung = server_->Get("/hang.html");
    EXPECT_EQ(hung.status, 200);
    EXPECT_EQ(hung.body, Noticed("bridgeHang"));
    EXPECT_NE(ErrorLog().find("no answer within 5000 ms; the bridge was stopped"),
              std::string::npos)
        << ErrorLog();
    qele2e::HttpResponse alive = server_->Get("/alive.html");
    EXPECT_EQ(alive.body.rfind("<p>alive ", 0), 0u) << alive.body;
}

TEST_F(BridgeEndToEnd, RequestsAtOnceAreServedByBridgesAtOnce)
{
    // One request hangs its bridge until the deadline; meanwhile the others
    // are answered by other bridges, so they do not wait for it.
    std::thread hung([&] { server_->Get("/hang.html"); });
    for (int i = 0; i < 6; ++i) {
        qele2e::HttpResponse alive = server_->Get("/alive.html");
        EXPECT_EQ(alive.body.rfind("<p>alive ", 0), 0u) << alive.body;
    }
    EXPECT_TRUE(ErrorLog().find("no answer within") == std::string::npos)
        << "the other requests waited for the hung bridge:\n"
        << ErrorLog();
    hung.join();
}

} // namespace
