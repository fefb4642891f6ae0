/*
 * Converts between Unix seconds, day numbers and date text, and turns a page's two date fields
 * into a usable range. Everything rests on the pair daysFromCivil and civilFromDays; parseDay runs
 * both to reject dates that do not exist.
 */
#include "server/admin/dates.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quorvel::admin {

namespace {

// Howard Hinnant's civil-date algorithms (proleptic Gregorian calendar).
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

std::int64_t daysFromCivil(Civil c) {
    // Years are counted from March, which puts the leap day at the year's end; January and
    // February belong to the year before.
    const std::int64_t y = c.month <= 2 ? c.year - 1 : c.year;
    // Division truncates towards zero, so negative years are shifted first to round down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (c.month > 2 ? c.month - 3 : c.month + 9) + 2) / 5 + c.day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. The last term makes 1970-01-01 day 0: 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March, so 0 is March and 10 is January.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The whole text must be digits; a sign, a space or an overflow fails.
bool readNumber(std::string_view text, unsigned& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::int64_t dayOf(std::int64_t unixTime) {
    // Rounds down before 1970 too: second -1 is day -1, not day 0.
    return unixTime >= 0 ? unixTime / kSecondsPerDay : -((-unixTime + kSecondsPerDay - 1) / kSecondsPerDay);
}

std::string formatDay(std::int64_t day) {
    const Civil c = civilFromDays(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month, c.day);
    return text;
}

std::string formatTime(std::int64_t unixTime) {
    const std::int64_t day = dayOf(unixTime);
    // Between 0 and 86399 even for negative times, because dayOf rounds down.
    const std::int64_t second = unixTime - day * kSecondsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return formatDay(day) + text;
}

std::optional<std::int64_t> parseDay(std::string_view text) {
    unsigned year = 0, month = 0, day = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !readNumber(text.substr(0, 4), year) ||
        !readNumber(text.substr(5, 2), month) || !readNumber(text.substr(8, 2), day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const std::int64_t days = daysFromCivil({year, month, day});
    // Catches days the month lacks: 2026-02-30 comes back as March 2 and is refused.
    const Civil back = civilFromDays(days);
    if (back.month != month || back.day != day)
        return std::nullopt;
    return days;
}

DateRange dateRangeFrom(std::string_view from, std::string_view to, std::int64_t now) {
    // The end is settled first, because a missing start is counted back from it. An end of
    // 2026-12-30 alone starts on 2026-12-01.
    const std::optional<std::int64_t> last = parseDay(to);
    const std::int64_t lastDay = last ? *last : dayOf(now);
    const std::optional<std::int64_t> first = parseDay(from);
    DateRange range{first ? *first : lastDay - (kDefaultRangeDays - 1), lastDay};
    // Swapped before the cut below, so that the cut keeps the latest days.
    if (range.firstDay > range.lastDay)
        std::swap(range.firstDay, range.lastDay);
    range.firstDay = std::max(range.firstDay, range.lastDay - (kLongestRangeDays - 1));
    return range;
}

}  // namespace quorvel::admin
