#pragma once

#include <cstdint>
#include <functional>

#include "server/http_server.h"
#include "server/update_store.h"

namespace quorvel::server {

// The path the update client posts to.
inline constexpr std::string_view kCheckPath = "/Prod/Check.php";
// The largest body a client sends: the compressed part of the largest request in its multipart frame.
inline constexpr std::size_t kLargestCheckBody = kLargestRequest + 1024;

// Answers POST /Prod/Check.php: unpacks the upload, checks it, stores it and answers with the records for
// the client. A refusal is an HTTP 200 with a non-zero ReturnCode, which the client shows as an access error.
class CheckService final : public HttpHandler {
  public:
    CheckService(UpdateStore& store, std::uint32_t clientIdentity, std::uint32_t clientCode,
                 std::function<std::int64_t()> clock);

    HttpResponse handle(const HttpRequest& request) override;

  private:
    HttpResponse refuse(std::uint32_t returnCode, const HttpRequest& request, const std::string& why) const;

    UpdateStore& store_;
    std::uint32_t clientIdentity_;
    std::uint32_t clientCode_;
    std::function<std::int64_t()> clock_;
};

// The response head and body as the client accepts them.
HttpResponse checkResponse(std::uint32_t returnCode, std::vector<std::uint8_t> body);

}  // namespace quorvel::server
