#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "update/event_log.h"

namespace quorvel {

// Writes a request stream into an area it is handed; it owns no memory. Writes that would pass the end of
// the area are dropped, so a too-small area gives a short request, never an overrun.
class RequestBuilder {
  public:
    explicit RequestBuilder(std::span<std::uint8_t> area) : area_(area) {}

    // Starts over at the beginning of the area with a group whose value records take `length` bytes.
    void openGroup(std::uint32_t length);
    void addValue(std::uint32_t tag, std::uint32_t value);
    // The event log as read for upload, behind its file record header.
    void attachEventLog(const EventLog& log);
    void end();

    const std::uint8_t* start() const { return area_.data(); }
    std::size_t length() const { return written_; }

  private:
    void put(std::uint32_t word);

    std::span<std::uint8_t> area_;
    std::size_t written_ = 0;
};

// The values the update request reports, read from the application at the moment it is built.
struct UpdateRequestValues {
    std::uint32_t clientIdentity = 0;
    std::uint32_t clientCode = 0;
    std::uint32_t programVersion = 0;
    std::uint32_t databaseDate = 0;
    std::uint32_t id = 0;
    std::uint32_t prog = 0;
    std::uint32_t language = 0;
};

// The nine value records of the update request take 72 bytes in their group.
inline constexpr std::uint32_t kUpdateRequestGroupLength = 72;

// (major << 24) | (minor << 16) | build.
std::uint32_t programVersionWord(int major, int minor, int build);

// The 92-byte frame around the event log: the group of values, the log's file record, the end.
void buildUpdateRequest(RequestBuilder& builder, const UpdateRequestValues& values, const EventLog& log);

}  // namespace quorvel
