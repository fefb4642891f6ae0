// Any bytes as the start of a response: the head check gives a verdict that does not depend on how the bytes
// are cut into pieces, an accepted head ends with its empty line, and a connection fed the same bytes in
// pieces (first byte: the piece size) ends the same way without touching memory outside its buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "update/response_head.h"
#include "update/update_connection.h"

namespace {

using quorvel::ResponseHead;

// Hands the connection the input in pieces and takes whatever it sends.
class PieceSocket : public quorvel::UpdateSocket {
  public:
    int open(const std::string&, std::uint16_t, quorvel::UpdateSocketEvents& events) override {
        events_ = &events;
        return 0;
    }
    quorvel::SocketResult send(const std::uint8_t*, std::size_t length) override { return {length, 0}; }
    quorvel::SocketResult receive(std::uint8_t* data, std::size_t capacity) override {
        const std::size_t count = std::min({capacity, piece_, input_.size()});
        if (count == 0)
            return {0, quorvel::kSocketWouldBlock};
        std::memcpy(data, input_.data(), count);
        input_ = input_.subspan(count);
        return {count, 0};
    }
    void close() override { open_ = false; }

    void run(std::span<const std::uint8_t> input, std::size_t piece) {
        input_ = input;
        piece_ = piece;
        events_->onConnected(0);
        while (open_ && !input_.empty())
            events_->onReadable(0);
    }

  private:
    quorvel::UpdateSocketEvents* events_ = nullptr;
    std::span<const std::uint8_t> input_;
    std::size_t piece_ = 1;
    bool open_ = true;
};

class LastNotification : public quorvel::UpdateNotifySink {
  public:
    void updateNotify(int kind, std::uint32_t value) override {
        this->kind = kind;
        this->value = value;
    }
    int kind = 0;
    std::uint32_t value = 0;
};

quorvel::ExchangeBuffer& buffer() {
    static quorvel::ExchangeBuffer instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::span<const std::uint8_t> input(data + 1, size - 1);

    const ResponseHead whole = quorvel::parseResponseHead(input);
    if (whole.state == ResponseHead::State::Accepted) {
        if (whole.headLength < 4 || whole.headLength > input.size() ||
            std::memcmp(input.data() + whole.headLength - 4, "\r\n\r\n", 4) != 0) {
            __builtin_trap();
        }
    }
    // Any prefix that already has a verdict has the same one.
    for (std::size_t cut = 1; cut < input.size(); cut += piece) {
        const ResponseHead part = quorvel::parseResponseHead(input.first(cut));
        if (part.state == ResponseHead::State::Incomplete)
            continue;
        if (part.state != whole.state || part.error != whole.error || part.headLength != whole.headLength) {
            __builtin_trap();
        }
        break;
    }

    PieceSocket socket;
    LastNotification sink;
    quorvel::UpdateConnection connection(socket, buffer());
    static const std::uint8_t request[96] = {};
    if (connection.start(&sink, u"fuzz.example/Prod/Check.php", request, sizeof request, {}) != 0)
        __builtin_trap();
    socket.run(input, piece);
    if (whole.state == ResponseHead::State::Failed &&
        (sink.kind != quorvel::kNotifyFailure || sink.value != whole.error)) {
        __builtin_trap();
    }
    if (sink.kind == quorvel::kNotifyComplete && connection.body().size() != sink.value)
        __builtin_trap();
    return 0;
}
