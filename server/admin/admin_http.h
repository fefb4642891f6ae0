#pragma once

#include "server/admin/admin_site.h"
#include "server/http_server.h"

namespace quorvel::admin {

inline constexpr std::size_t kLargestAdminBody = 64 * 1024;

// The dashboard on the server's HTTP routes "/admin" and "/admin/".
class AdminHttpHandler : public server::HttpHandler {
  public:
    explicit AdminHttpHandler(AdminSite& site) : site_(site) {}
    server::HttpResponse handle(const server::HttpRequest& request) override;

  private:
    AdminSite& site_;
};

}  // namespace quorvel::admin
