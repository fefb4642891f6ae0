#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <map>
#include <string>

#include "update/qt/qt_update_socket.h"
#include "update/tests/update_environment_fixture.h"
#include "update/update_exchange.h"

namespace quorvel::testing {

inline QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "update_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Runs the event loop until `done` holds; the deadline only keeps a broken test from hanging.
inline bool runEventsUntil(const std::function<bool()>& done) {
    qtApplication();
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

// Timers on a virtual clock: they expire only when the test says so.
class ManualTimers : public UpdateTimers {
  public:
    void arm(int timerId, int milliseconds) override { armed[timerId] = milliseconds; }
    void kill(int timerId) override { armed.erase(timerId); }
    std::map<int, int> armed;
};

inline bool finished(UpdateExchange::State state) {
    using State = UpdateExchange::State;
    return state == State::Done || state == State::Failed || state == State::ReloadFailed ||
           state == State::SaveFailed || state == State::Stalled;
}

// An update exchange over a real socket, its timers on a virtual clock.
class QtExchangeTest : public UpdateEnvironmentTest {
  protected:
    QtExchangeTest() { qtApplication(); }

    // Starts the exchange as the window's start timer would and runs it until it ends, or until it waits
    // for a server that stays silent.
    void runExchange(const std::u16string& url, std::function<void()> listener = {}) {
        exchange = std::make_unique<UpdateExchange>(env, socket, timers, url);
        exchange->setListener(std::move(listener));
        exchange->open();
        timers.kill(kStartTimerId);
        exchange->onTimer(kStartTimerId);
        runEventsUntil(
            [&] { return finished(exchange->state()) || (silent && timers.armed.contains(kIdleTimerId)); });
    }

    QtUpdateSocket socket;
    ManualTimers timers;
    bool silent = false;
    std::unique_ptr<UpdateExchange> exchange;
};

// Checks a received multipart request: the part head, the gzip stream (inflated with zlib) holding the
// request frame around the event log, and the trailer. Returns the raw request stream.
inline ::testing::AssertionResult unpackRequest(const std::string& body, Bytes& request) {
    const std::string partHead =
        "--ZzYy07Jj\r\nContent-Disposition: form-data; name=\"File\"; filename=\"Data\"\r\n"
        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    const std::string trailer = "\r\n--ZzYy07Jj--\r\n\r\n";
    if (body.size() < partHead.size() + trailer.size() || !body.starts_with(partHead) ||
        !body.ends_with(trailer)) {
        return ::testing::AssertionFailure() << "not one multipart part";
    }
    const auto* gzip = reinterpret_cast<const std::uint8_t*>(body.data() + partHead.size());
    if (!gunzip(gzip, body.size() - partHead.size() - trailer.size(), request)) {
        return ::testing::AssertionFailure() << "the part is not one gzip stream";
    }
    if (request.size() < 96 || readWord(request.data()) != kGroupTag || readWord(request.data() + 4) != 72 ||
        readWord(request.data() + 80) != (kFileTag | kEventLogFileId) ||
        readWord(request.data() + 84) + 92 != request.size() ||
        readWord(request.data() + request.size() - 4) != kEndTag ||
        readWord(request.data() + request.size() - 8) != kLogEndTag) {
        return ::testing::AssertionFailure() << "not a request frame of " << request.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quorvel::testing
