#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/admin/access.h"
#include "server/admin/dashboard_data.h"
#include "server/admin/labels.h"

namespace quorvel::admin {

// One request under /admin/, as the HTTP layer hands it over.
struct AdminRequest {
    std::string method;       // "GET", "POST", ...
    std::string target;       // path and query, "/admin/failures?from=2026-12-01"
    std::string cookie;       // the Cookie header, all of it
    std::string contentType;  // of a POST
    std::string body;
    std::string clientAddress;
    bool overTls = false;
};

struct AdminResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
    std::string body;
};

struct AdminSettings {
    bool secureCookies = false;  // also set Secure on cookies over plain HTTP (behind a TLS proxy)
};

inline constexpr std::string_view kAdminPrefix = "/admin";

// The dashboard: every page, its CSV exports, the login and the logout. Pages need an open session; a
// request without one is sent to the login page (a POST is refused). Every POST must carry the form token
// of its session (the login form: of its own cookie). No response is cached or framed by another site.
class AdminSite {
  public:
    AdminSite(AdminAccessStore& access, DashboardData& data, CatalogueNames* names,
              std::function<std::int64_t()> clock, AdminSettings settings = {})
        : access_(access), data_(data), names_(names), clock_(std::move(clock)), settings_(settings) {}

    AdminResponse handle(const AdminRequest& request);

  private:
    AdminResponse page(const AdminRequest& request, const std::string& path, const std::string& sessionToken);
    AdminResponse loginForm(const AdminRequest& request, std::string_view message, int status);
    AdminResponse login(const AdminRequest& request);
    AdminResponse logout(const AdminRequest& request, const std::string& sessionToken);
    std::string cookie(std::string_view name, std::string_view value, std::string_view path,
                       std::int64_t maxAge, const AdminRequest& request) const;

    AdminAccess access_;
    DashboardData& data_;
    CatalogueNames* names_;
    std::function<std::int64_t()> clock_;
    AdminSettings settings_;
};

}  // namespace quorvel::admin
