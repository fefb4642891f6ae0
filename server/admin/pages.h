#pragma once

#include <cstdint>
#include <optional>

#include "server/admin/dashboard_data.h"
#include "server/admin/labels.h"
#include "server/admin/report.h"

namespace quorvel::admin {

inline constexpr int kTopCount = 15;
inline constexpr int kListLimit = 200;
inline constexpr int kTimelineLimit = 1000;

// Each page's figures and sections for the days asked for; none when the store did not answer.
std::optional<Report> overviewReport(DashboardData& data, const DateRange& range, std::int64_t now);
std::optional<Report> remotesReport(DashboardData& data, const CatalogueNames* names, const DateRange& range);
std::optional<Report> failuresReport(DashboardData& data, const DateRange& range);
std::optional<Report> installationsReport(DashboardData& data, const DateRange& range);
// An installation the store does not know gives a report without sections and a figure that says so.
std::optional<Report> installationReport(DashboardData& data, const CatalogueNames* names, std::uint32_t id,
                                         const DateRange& range);

}  // namespace quorvel::admin
