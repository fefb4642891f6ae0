#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error_code.h"
#include "update/request_builder.h"
#include "update/response_applier.h"
#include "update/update_connection.h"
#include "update/update_environment.h"

namespace quorvel {

inline constexpr int kStartTimerId = 10001;
inline constexpr int kIdleTimerId = 10002;
inline constexpr int kStartDelayMs = 100;
inline constexpr int kIdleAfterSendMs = 45000;
inline constexpr int kIdleAfterPartMs = 15000;

inline constexpr std::int32_t kTextUpdateTitle = 142;
inline constexpr std::int32_t kTextCancel = 11;
inline constexpr std::int32_t kTextOk = 10;
inline constexpr std::int32_t kTextConnecting = 204;
inline constexpr std::int32_t kTextConnected = 205;
inline constexpr std::int32_t kTextReceiving = 206;
inline constexpr std::int32_t kTextUpdateSuccessful = 200;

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
// timer, applies a complete response (which loads a received code database before it replaces db.dat). The
// window shows status(), progress() and the button, and calls `changed` listeners through setListener.
class UpdateExchange : private UpdateNotifySink {
  public:
    enum class State { Waiting, Connecting, Sent, Receiving, Done, ReloadFailed, Failed, Stalled };

    UpdateExchange(UpdateEnvironment& environment, UpdateSocket& socket, UpdateTimers& timers,
                   std::u16string url);
    ~UpdateExchange();
    UpdateExchange(const UpdateExchange&) = delete;
    UpdateExchange& operator=(const UpdateExchange&) = delete;

    // The update server's address: its host followed by the update path.
    static std::u16string defaultUrl();

    void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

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

  private:
    void start();
    void updateNotify(int kind, std::uint32_t value) override;
    void finish(std::uint32_t length);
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
};

}  // namespace quorvel
