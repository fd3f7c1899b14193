// The event loops: a page on a loop's thread that runs long gives the loop
// to its standby, so the loop's other handlers go on; one thread at a time
// runs a loop's handlers; the reply of a page that lost its loop still
// reaches the loop; the old owner becomes the standby again.
#include "server/http/event_loops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <optional>
#include <type_traits>

#include "tests/support/eventually.h"
#include "tests/support/gate.h"

namespace qelhost {
namespace {

namespace net = boost::asio;
using qeltest::Eventually;
using qeltest::Gate;

// A loop of its own with its threads, kept running while the test lasts,
// and a check that no two of its handlers ever overlap.
class OneLoop : public ::testing::Test {
protected:
    explicit OneLoop(std::chrono::milliseconds handOverAfter = EventLoops::kHandOverAfter)
        : loops_(1, handOverAfter), guard_(net::make_work_guard(Loop().Context()))
    {
        loops_.Start();
    }
    ~OneLoop() override
    {
        guard_.reset();
        loops_.Stop();
    }

    EventLoop &Loop() { return loops_[0]; }

    // A handler's presence on the loop, apart from its page: a page's
    // thread is away while its page runs, and stays away when the loop was
    // handed over meanwhile.
    class Presence {
    public:
        explicit Presence(OneLoop &test) : test_(test) { Arrive(); }
        ~Presence() { Away(); }
        void Arrive()
        {
            if (!here_ && test_.inside_.fetch_add(1) != 0)
                ++test_.overlaps_;
            here_ = true;
        }
        void Away()
        {
            if (here_)
                test_.inside_.fetch_sub(1);
            here_ = false;
        }

    private:
        OneLoop &test_;
        bool here_ = false;
    };

    // Runs body on the loop as one handler, counting overlaps.
    template <class Body>
    void OnLoop(Body body)
    {
        net::post(Loop().Context(), [this, body]() mutable {
            Presence presence(*this);
            if constexpr (std::is_invocable_v<Body &, Presence &>)
                body(presence);
            else
                body();
        });
    }

    // A page on the loop: away while it runs, back when it kept the loop.
    bool BeginPage(Presence &presence)
    {
        bool begun = Loop().BeginPage(EventLoop::Clock::now());
        if (begun)
            presence.Away();
        return begun;
    }
    bool EndPage(Presence &presence)
    {
        bool kept = Loop().EndPage();
        if (kept)
            presence.Arrive();
        return kept;
    }

    std::atomic<int> inside_{0}, overlaps_{0};

private:
    EventLoops loops_;
    net::executor_work_guard<net::io_context::executor_type> guard_;
};

// The same loop, whose watch hands over no page a loaded machine merely
// held up for a moment.
class OneLoopWithoutHandOver : public OneLoop {
protected:
    OneLoopWithoutHandOver() : OneLoop(std::chrono::hours(1)) {}
};

TEST_F(OneLoopWithoutHandOver, ShortPagesKeepTheirLoop)
{
    std::atomic<int> kept{0}, current{0};
    for (int i = 0; i < 100; ++i)
        OnLoop([&] {
            current += EventLoop::Current() == &Loop();
            ASSERT_TRUE(Loop().BeginPage(EventLoop::Clock::now()));
            kept += Loop().EndPage();
        });
    ASSERT_TRUE(Eventually([&] { return current.load() == 100; }));
    EXPECT_EQ(kept.load(), 100);
    EXPECT_EQ(EventLoop::Current(), nullptr) << "the test's own thread runs no loop";
}

TEST_F(OneLoop, ALongPageGivesItsLoopToTheStandbyAndItsReplyStillArrives)
{
    Gate pageMayEnd;
    std::atomic<bool> pageBegun{false}, othersRan{false}, replyArrived{false};
    std::optional<bool> keptLoop, secondPageHere;
    std::atomic<int> afterwards{0};
    OnLoop([&](Presence &presence) {
        pageBegun = BeginPage(presence);
        pageMayEnd.Wait();
        keptLoop = EndPage(presence);
        // As a page whose loop was handed over does: the reply is posted.
        net::post(Loop().Context(), [&] { replyArrived = true; });
    });
    ASSERT_TRUE(Eventually([&] { return pageBegun.load(); }));
    // The page holds its thread; the loop's other handlers run on the
    // standby, which runs no page of its own while the old owner's runs.
    OnLoop([&] {
        secondPageHere = Loop().BeginPage(EventLoop::Clock::now());
        othersRan = true;
    });
    EXPECT_TRUE(Eventually([&] { return othersRan.load(); }, std::chrono::seconds(5)));
    pageMayEnd.Open();
    EXPECT_TRUE(Eventually([&] { return replyArrived.load(); }, std::chrono::seconds(5)));
    EXPECT_EQ(keptLoop, std::optional<bool>(false));
    EXPECT_EQ(secondPageHere, std::optional<bool>(false));

    // The old owner is the standby again: pages run on the loop once more,
    // and another long one is handed over in its turn.
    Gate secondMayEnd;
    std::atomic<bool> secondBegun{false};
    ASSERT_TRUE(Eventually([&] {
        std::atomic<int> answer{-1};
        OnLoop([&](Presence &presence) {
            bool begun = BeginPage(presence);
            if (begun)
                EndPage(presence);
            answer = begun;
        });
        while (answer.load() < 0)
            std::this_thread::yield();
        return answer.load() == 1;
    }));
    std::atomic<bool> secondEnded{false};
    OnLoop([&](Presence &presence) {
        secondBegun = BeginPage(presence);
        secondMayEnd.Wait();
        EndPage(presence);
        secondEnded = true;
    });
    ASSERT_TRUE(Eventually([&] { return secondBegun.load(); }));
    OnLoop([&] { ++afterwards; });
    EXPECT_TRUE(Eventually([&] { return afterwards.load() == 1; }, std::chrono::seconds(5)));
    secondMayEnd.Open();
    OnLoop([&] { ++afterwards; });
    EXPECT_TRUE(Eventually([&] { return afterwards.load() == 2; }));
    // The page's thread is out of the gate before the gate goes.
    ASSERT_TRUE(Eventually([&] { return secondEnded.load(); }));
    EXPECT_EQ(overlaps_.load(), 0);
}

TEST(EventLoops, StopEndsEveryThreadEvenWithAPageHandedOver)
{
    EventLoops loops(2);
    auto guard = net::make_work_guard(loops[1].Context());
    loops.Start();
    Gate pageMayEnd;
    std::atomic<bool> handedOver{false};
    net::post(loops[1].Context(), [&] {
        loops[1].BeginPage(EventLoop::Clock::now());
        pageMayEnd.Wait();
        handedOver = !loops[1].EndPage();
    });
    std::atomic<bool> ran{false};
    net::post(loops[1].Context(), [&] { ran = true; });
    ASSERT_TRUE(Eventually([&] { return ran.load(); }));
    pageMayEnd.Open();
    ASSERT_TRUE(Eventually([&] { return handedOver.load(); }));
    guard.reset();
    loops.Stop(); // returns: every thread joined
}

} // namespace
} // namespace qelhost
