// Any bytes as a response body: every record the walk reports lies inside the body, value records come only
// from groups, and the walk visits them in stream order without reading past the end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "update/tagged_record_stream.h"

namespace {

class CheckingVisitor : public quorvel::TaggedRecordVisitor {
  public:
    CheckingVisitor(const std::uint8_t* data, std::size_t size) : begin_(data), end_(data + size) {}

    void onValue(std::uint32_t tag, std::uint32_t) override {
        if ((tag & ~quorvel::kValueTagMask) != 0 || tag == quorvel::kGroupEndTag)
            __builtin_trap();
    }
    void onFile(std::uint16_t, std::span<const std::uint8_t> data) override {
        if (data.data() < last_ || data.data() < begin_ || data.data() + data.size() > end_)
            __builtin_trap();
        last_ = data.data() + data.size();
        std::uint32_t sum = 0;
        for (const std::uint8_t byte : data)
            sum += byte;
        sink_ = sink_ + sum;
    }

  private:
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    const std::uint8_t* last_ = nullptr;
    volatile std::uint32_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckingVisitor visitor(data, size);
    quorvel::TaggedRecordStream(std::span(data, size)).walk(visitor);
    return 0;
}
