#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::server {

// One part of a form body (multipart/form-data or application/x-www-form-urlencoded), as the HTTP
// library's form parser found it.
struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string data;
};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent: "/Prod/Check.php" or the absolute form "http://host/Prod/Check.php"
    std::string path;    // the path alone, also for a request in absolute form
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> query;
    std::string body;            // the body of anything but a form
    std::vector<FormPart> form;  // the parts of a form body
    bool formMalformed = false;  // the form body could not be parsed
    std::string remoteAddress;

    // The first header of that name, compared without case; none when absent.
    const std::string* header(std::string_view name) const;
    const FormPart* formPart(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What answers the requests of one route. Called on the server's threads, several at once.
class HttpHandler {
  public:
    virtual ~HttpHandler() = default;
    virtual HttpResponse handle(const HttpRequest& request) = 0;
};

struct HttpLimits {
    std::size_t threads = 4;
    std::size_t maxConnections = 1024;  // further connections are closed as they arrive
    unsigned idleTimeoutSeconds = 30;  // a connection silent this long is closed (slow or half-sent requests)
    std::size_t bufferedBodyLimit = 1u << 30;  // request bodies held at once by the whole process
};

// The HTTP server of quorvel-server over libmicrohttpd: a pool of threads polling the connections, routes
// by path, bodies bounded per route and in total. Requests in absolute form (through a proxy, or as the
// update client always writes them) are routed by their path.
class HttpServer {
  public:
    explicit HttpServer(HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `path` matches exactly; a path ending in "/" matches everything below it too. Bodies above
    // `maxBody` bytes are refused with 413 before they are read. Routes are added before start.
    void route(std::string path, HttpHandler& handler, std::size_t maxBody);

    // Listens on host:port (port 0: any free port); false with `error` set when it cannot.
    bool start(const std::string& host, std::uint16_t port, std::string& error);
    std::uint16_t port() const { return port_; }
    void stop();

    struct Route {
        std::string path;
        HttpHandler* handler;
        std::size_t maxBody;
    };
    const Route* findRoute(std::string_view path) const;

    HttpLimits limits;
    std::atomic<std::size_t> bufferedBytes{0};

  private:
    std::vector<Route> routes_;
    struct Daemon;
    std::unique_ptr<Daemon> daemon_;
    std::uint16_t port_ = 0;
};

// The path of a request target: the absolute form loses its scheme and authority, both forms their query.
std::string targetPath(std::string_view target);

}  // namespace quorvel::server
