#include "update/qt/qt_update_timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/utf.h"
#include "update/qt/tests/qt_exchange_support.h"
#include "update/qt/tests/update_test_server.h"

namespace quorvel {
namespace {

using State = UpdateExchange::State;

// The exchange over a real socket and the real Qt timers.
class QtTimersExchangeTest : public testing::UpdateEnvironmentTest {
  protected:
    QtTimersExchangeTest() { testing::qtApplication(); }

    QtUpdateSocket socket;
    UpdateExchange* running = nullptr;
    QtUpdateTimers timers{[this](int timerId) {
        if (running)
            running->onTimer(timerId);
    }};
};

// A coarse timer may fire 5 % early: the server's 45 s would be cut to 42.75 s.
TEST_F(QtTimersExchangeTest, TheExchangeArmsPreciseOneShotTimers) {
    testing::UpdateTestServer server({{}, true});
    UpdateExchange exchange(env, socket, timers,
                            fromUtf8("127.0.0.1:" + std::to_string(server.port()) + "/Prod/Check.php"));
    running = &exchange;
    exchange.open();
    const QTimer* start = timers.timer(kStartTimerId);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(start->isSingleShot());
    EXPECT_EQ(start->interval(), kStartDelayMs);

    ASSERT_TRUE(testing::runEventsUntil([&] { return exchange.state() == State::Sent; }))
        << toUtf8(exchange.status());
    EXPECT_FALSE(start->isActive());
    const QTimer* idle = timers.timer(kIdleTimerId);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->timerType(), Qt::PreciseTimer);
    EXPECT_TRUE(idle->isSingleShot());
    EXPECT_EQ(idle->interval(), kIdleAfterSendMs);
    EXPECT_TRUE(idle->isActive());

    exchange.close();
    EXPECT_FALSE(idle->isActive());
    running = nullptr;
}

TEST(QtUpdateTimersTest, AnExpiredTimerReportsItsIdOnce) {
    testing::qtApplication();
    std::vector<int> expired;
    QtUpdateTimers timers([&expired](int timerId) { expired.push_back(timerId); });
    timers.arm(7, 1);
    ASSERT_TRUE(testing::runEventsUntil([&] { return !expired.empty(); }));
    // A second timer armed after the first fired: had the first repeated, it would stand between them.
    timers.arm(8, 20);
    ASSERT_TRUE(testing::runEventsUntil([&] { return expired.size() >= 2; }));
    EXPECT_EQ(expired, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace quorvel
