#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

// The one 32 MiB scratch area of the process: staging buffer while "db.dat" is inflated, and the buffer of
// the update exchange. The two never overlap in time (the database is reloaded only after a response has
// been applied), so they share the memory instead of each holding 32 MiB. Allocated on first use.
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
