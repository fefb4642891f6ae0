#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::admin {

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 (UTC) and back; the dashboard counts whole UTC days.
std::int64_t dayOf(std::int64_t unixTime);
std::string formatDay(std::int64_t day);                      // "2026-12-18"
std::string formatTime(std::int64_t unixTime);                // "2026-12-18 23:52:31"
std::optional<std::int64_t> parseDay(std::string_view text);  // "YYYY-MM-DD" only, a real calendar date

// The days a page looks at: first and last day, both included.
struct DateRange {
    std::int64_t firstDay = 0;
    std::int64_t lastDay = 0;

    std::int64_t begin() const { return firstDay * kSecondsPerDay; }     // first second in the range
    std::int64_t end() const { return (lastDay + 1) * kSecondsPerDay; }  // first second after it
    std::int64_t dayCount() const { return lastDay - firstDay + 1; }
};

inline constexpr std::int64_t kDefaultRangeDays = 30;
inline constexpr std::int64_t kLongestRangeDays = 3660;

// The range a page's "from" and "to" fields ask for. Missing or unreadable fields fall back to the last 30
// days up to today; a reversed range is turned round, and one longer than ten years is cut to its last ten.
DateRange dateRangeFrom(std::string_view from, std::string_view to, std::int64_t now);

}  // namespace quorvel::admin
