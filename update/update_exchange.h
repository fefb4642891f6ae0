#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error_code.h"
#include "update/request_builder.h"
#include "update/response_applier.h"
#include "update/response_contents.h"
#include "update/update_connection.h"
#include "update/update_environment.h"

namespace quorvel {

inline constexpr int kStartTimerId = 10001;
inline constexpr int kIdleTimerId = 10002;
inline constexpr int kStartDelayMs = 100;
inline constexpr int kIdleAfterSendMs = 45000;
inline constexpr int kIdleAfterPartMs = 15000;
// Not a timer of the window: armed only when an owner sets a time limit for the whole exchange.
inline constexpr int kLimitTimerId = 10003;

inline constexpr std::int32_t kTextUpdateTitle = 142;
inline constexpr std::int32_t kTextCancel = 11;
inline constexpr std::int32_t kTextOk = 10;
inline constexpr std::int32_t kTextConnecting = 204;
inline constexpr std::int32_t kTextConnected = 205;
inline constexpr std::int32_t kTextReceiving = 206;
inline constexpr std::int32_t kTextUpdateSuccessful = 200;
// What a stalled exchange waited for, by the state it stalled in; %s is the time waited ("45 s").
inline constexpr std::int32_t kTextStalledConnecting = 207;
inline constexpr std::int32_t kTextStalledConnected = 208;
inline constexpr std::int32_t kTextStalledReceiving = 209;
inline constexpr std::int32_t kTextReceivingOverLimit = 220;

// One-shot timers by id; arming an armed timer restarts it. The owner calls UpdateExchange::onTimer when
// one expires.
class UpdateTimers {
  public:
    virtual void arm(int timerId, int milliseconds) = 0;
    virtual void kill(int timerId) = 0;

  protected:
    ~UpdateTimers() = default;
};

// The logic of the update window: starts one exchange shortly after it opens, guards it with the inactivity
// timer, applies a complete response (which loads a received code database before it replaces db.dat), and
// ends in success only when every file the response delivered could be written. The window shows
// status(), progress() and the button, and calls `changed` listeners through setListener.
class UpdateExchange : private UpdateNotifySink {
  public:
    // SaveFailed: the response was applied, but a database or installer it delivered could not be written;
    // the window shows it as it shows ReloadFailed.
    enum class State {
        Waiting,
        Connecting,
        Sent,
        Receiving,
        Done,
        ReloadFailed,
        SaveFailed,
        Failed,
        Stalled
    };

    UpdateExchange(UpdateEnvironment& environment, UpdateSocket& socket, UpdateTimers& timers,
                   std::u16string url);
    ~UpdateExchange();
    UpdateExchange(const UpdateExchange&) = delete;
    UpdateExchange& operator=(const UpdateExchange&) = delete;

    // The update server's address: its host followed by the update path.
    static std::u16string defaultUrl();

    void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

    // Bounds the whole exchange, from its start to the complete response, which the idle timer alone does
    // not: a server that sends a byte now and then restarts it for ever. 0 (the window's way): no bound.
    void setTimeLimit(int milliseconds) { limitMs_ = milliseconds; }

    // The window has opened: the exchange starts when the start timer expires.
    void open();
    void onTimer(int timerId);
    // The window closes: a response that is not complete is dropped unapplied.
    void close();

    State state() const { return state_; }
    const std::u16string& status() const { return status_; }
    int progress() const { return progress_; }
    std::int32_t buttonText() const { return buttonText_; }
    bool buttonEnabled() const { return buttonEnabled_; }
    // The failure shown, or 0.
    ErrorCode result() const { return result_; }
    std::uint32_t bodyLength() const { return bodyLength_; }
    // What the complete response delivered, surveyed before it was applied.
    const ResponseContents& contents() const { return contents_; }

    // Once Stalled: the state the exchange stalled in, and how long it had waited there (the idle period)
    // or in all (the time limit).
    State stalledIn() const { return stalledIn_; }
    int waitedMs() const { return waitedMs_; }
    bool overLimit() const { return overLimit_; }
    // What a stall amounts to, for an owner that says more than the window's last status line: the state
    // and the time waited, in the language of the texts.
    std::u16string stallText() const;

  private:
    void start();
    void updateNotify(int kind, std::uint32_t value) override;
    void finish(std::uint32_t length);
    void stall(int waitedMs, bool overLimit);
    void show(std::int32_t textId);
    void showError(ErrorCode code);
    void changed();

    UpdateEnvironment& env_;
    UpdateTimers& timers_;
    std::u16string url_;
    UpdateConnection connection_;
    ResponseApplier applier_;
    std::function<void()> listener_;
    State state_ = State::Waiting;
    std::u16string status_;
    int progress_ = 0;
    std::int32_t buttonText_ = kTextCancel;
    bool buttonEnabled_ = true;
    ErrorCode result_ = kSuccess;
    std::uint32_t bodyLength_ = 0;
    ResponseContents contents_;
    int limitMs_ = 0;
    int idleMs_ = 0;
    State stalledIn_ = State::Waiting;
    int waitedMs_ = 0;
    bool overLimit_ = false;
};

}  // namespace quorvel
