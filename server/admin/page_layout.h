#pragma once

#include <string>
#include <string_view>

#include "server/admin/dates.h"
#include "server/admin/report.h"

namespace quorvel::admin {

enum class PageId { overview, remotes, failures, installations };

struct PageFrame {
    PageId page = PageId::overview;
    std::string title;
    std::string path;       // the page's own path, for its date form and CSV links
    std::string formToken;  // the session's, for the logout form
    DateRange range;
    std::string message;              // a line above the figures, when there is one
    bool installationFinder = false;  // a field that opens an installation by its Id
};

// A whole dashboard page: header with navigation and logout, the date form, the figures, and every section
// as chart beside table with its CSV link. Every text is escaped here; reports carry plain text only.
std::string renderPage(const PageFrame& frame, const Report& report);

// The login page, with a message above the form when there is one.
std::string renderLoginPage(std::string_view formToken, std::string_view message);

// A page that says why it has nothing to show (the store does not answer, a form has expired, ...).
std::string renderNoticePage(std::string_view title, std::string_view message);

std::string_view stylesheet();

}  // namespace quorvel::admin
