#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

// The 32 MiB buffer of the update exchange: the request is built in it and the response received into it.
// Only one exchange runs at a time. (Loading "db.dat" reads through small buffers of its own, one per
// loading thread, so a load needs none of this memory and may run while the buffer holds a response.)
// Allocated on first use.
class ExchangeBuffer {
public:
    static constexpr std::size_t kSize = 32u * 1024u * 1024u;

    std::uint8_t* data() {
        if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
        return bytes_.get();
    }
    static constexpr std::size_t size() { return kSize; }

    // Set while an update exchange owns the buffer; only one exchange runs at a time.
    bool busy() const { return busy_; }
    void setBusy(bool busy) { busy_ = busy; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    bool busy_ = false;
};

}  // namespace quorvel
