#include "update/update_exchange.h"

#include "build_settings.h"
#include "core/utf.h"
#include "update/exchange_layout.h"

namespace quorvel {

UpdateExchange::UpdateExchange(UpdateEnvironment& environment, UpdateSocket& socket, UpdateTimers& timers,
                               std::u16string url)
    : env_(environment),
      timers_(timers),
      url_(std::move(url)),
      connection_(socket, environment.buffer),
      applier_(environment) {}

UpdateExchange::~UpdateExchange() {
    close();
}

std::u16string UpdateExchange::defaultUrl() {
    return fromUtf8(std::string(build::kUpdateHost) + std::string(UpdateConnection::kUpdatePath));
}

void UpdateExchange::open() {
    state_ = State::Waiting;
    timers_.arm(kStartTimerId, kStartDelayMs);
}

void UpdateExchange::onTimer(int timerId) {
    timers_.kill(timerId);
    if (timerId == kStartTimerId) {
        start();
    } else if (timerId == kIdleTimerId) {
        timers_.kill(kLimitTimerId);
        stall(idleMs_, false);
    } else if (timerId == kLimitTimerId) {
        timers_.kill(kIdleTimerId);
        stall(limitMs_, true);
    }
}

void UpdateExchange::stall(int waitedMs, bool overLimit) {
    connection_.close();
    // Saved before state_ is overwritten, because stallText() picks its text by the phase that
    // stalled.
    stalledIn_ = state_;
    waitedMs_ = waitedMs;
    overLimit_ = overLimit;
    state_ = State::Stalled;
    changed();
}

std::u16string UpdateExchange::stallText() const {
    std::int32_t textId = kTextStalledConnected;
    if (stalledIn_ == State::Connecting)
        textId = kTextStalledConnecting;
    else if (stalledIn_ == State::Receiving)
        textId = overLimit_ ? kTextReceivingOverLimit : kTextStalledReceiving;
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 30000 ms stays 30.
    const int seconds = (waitedMs_ + 999) / 1000;
    // Fills the shared prepared text, so the read under kPreparedTextId must follow directly,
    // before another message replaces it.
    env_.texts.setFormattedMessage(static_cast<std::uint32_t>(textId),
                                   fromUtf8(std::to_string(seconds) + " s"));
    return std::u16string(env_.texts.text(TextTable::kPreparedTextId));
}

void UpdateExchange::close() {
    timers_.kill(kStartTimerId);
    timers_.kill(kIdleTimerId);
    timers_.kill(kLimitTimerId);
    connection_.close();
}

void UpdateExchange::start() {
    connection_.close();
    result_ = kSuccess;
    state_ = State::Connecting;
    show(kTextConnecting);
    // The idle timer is first armed when the request has been sent, so while connecting only this
    // limit can report a stall.
    if (limitMs_ > 0)
        timers_.arm(kLimitTimerId, limitMs_);

    // The request lies in the upper part of the buffer, since the connection compresses it into
    // the part below after connecting. Nothing else may write there until then.
    std::uint8_t* const area = env_.buffer.data() + kRequestAreaOffset;
    RequestBuilder builder({area, ExchangeBuffer::kSize - kRequestAreaOffset});
    UpdateRequestValues values;
    values.clientIdentity = build::kClientIdentity;
    values.clientCode = build::kClientCode;
    values.programVersion =
        programVersionWord(build::kVersionMajor, build::kVersionMinor, build::kVersionBuild);
    values.databaseDate = env_.databaseDate();
    values.id = static_cast<std::uint32_t>(env_.settings.id);
    values.prog = static_cast<std::uint32_t>(env_.settings.prog);
    values.language = static_cast<std::uint32_t>(env_.settings.language);
    buildUpdateRequest(builder, values, env_.log);

    ProxyRoute proxy;
    proxy.enabled = env_.settings.useProxy != 0;
    proxy.host = toUtf8(env_.settings.proxyServer);
    proxy.port = env_.settings.proxyPort;
    const ErrorCode code = connection_.start(this, url_, builder.start(), builder.length(), proxy);
    // A failure here comes as a return value without a notification, so the timer and the state
    // are settled on the spot.
    if (code != kSuccess) {
        timers_.kill(kLimitTimerId);
        state_ = State::Failed;
        showError(code);
        return;
    }
    changed();
}

void UpdateExchange::updateNotify(int kind, std::uint32_t value) {
    // Each notification ends the current wait; a sent request and progress start a new one, while
    // the limit timer runs on.
    timers_.kill(kIdleTimerId);
    switch (kind) {
        case kNotifyRequestSent:
            idleMs_ = kIdleAfterSendMs;
            timers_.arm(kIdleTimerId, idleMs_);
            state_ = State::Sent;
            show(kTextConnected);
            changed();
            break;
        case kNotifyProgress:
            idleMs_ = kIdleAfterPartMs;
            timers_.arm(kIdleTimerId, idleMs_);
            state_ = State::Receiving;
            show(kTextReceiving);
            progress_ = static_cast<int>(value);
            changed();
            break;
        case kNotifyFailure:
            timers_.kill(kLimitTimerId);
            state_ = State::Failed;
            env_.log.updateError(value);
            showError(value);
            break;
        case kNotifyComplete:
            timers_.kill(kLimitTimerId);
            finish(value);
            break;
        default:
            break;
    }
}

void UpdateExchange::finish(std::uint32_t length) {
    bodyLength_ = length;
    progress_ = 100;
    buttonEnabled_ = false;
    changed();

    env_.databaseReceived = false;
    contents_ = surveyResponse(connection_.body().first(length));
    // A received database is loaded while the response is applied, before it replaces db.dat.
    applier_.apply(connection_.body().first(length));
    // The rest of the response stands either way: the server has already committed its settings, Id and
    // log deletion. A file that did not reach the disk is a failure, not "Update successfully".
    const ErrorCode loadError = applier_.databaseError();
    const ErrorCode failure = loadError != kSuccess ? loadError : applier_.saveError();
    if (failure != kSuccess) {
        state_ = loadError != kSuccess ? State::ReloadFailed : State::SaveFailed;
        buttonEnabled_ = true;
        showError(failure);
        return;
    }
    state_ = State::Done;
    buttonText_ = kTextOk;
    buttonEnabled_ = true;
    show(kTextUpdateSuccessful);
    changed();
}

// Does not call the listener; the caller has to follow up with changed().
void UpdateExchange::show(std::int32_t textId) {
    status_ = std::u16string(env_.texts.text(textId));
}

void UpdateExchange::showError(ErrorCode code) {
    result_ = code;
    // The error code doubles as the id of its text.
    status_ = std::u16string(env_.texts.text(static_cast<std::int32_t>(code)));
    changed();
}

void UpdateExchange::changed() {
    if (listener_)
        listener_();
}

}  // namespace quorvel
