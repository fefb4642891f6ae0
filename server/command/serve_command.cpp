#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <iostream>

#include "build_settings.h"
#include "database/parallel_work.h"
#include "server/admin/admin_http.h"
#include "server/admin/published_names.h"
#include "server/check_service.h"
#include "server/command/server_commands.h"
#include "server/system_clock.h"

namespace quorvel::server {

namespace {

struct ServeOptions {
    std::string listen = "127.0.0.1:8080";
    HttpLimits limits;
    bool secureCookies = false;
};

// "HOST:PORT", "[IPv6]:PORT" or ":PORT" (every address).
bool splitListen(const std::string& listen, std::string& host, std::uint16_t& port) {
    // The last colon splits host from port, because an IPv6 host holds colons itself: "[::1]:8080"
    // gives "[::1]" and "8080", and the brackets are then stripped to "::1".
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = listen.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string digits = listen.substr(colon + 1);
    // At most five digits keeps stoul from throwing on overflow. The length alone still admits
    // 99999, so the value is checked against 65535 below. Port 0 passes, and start then binds any
    // free port.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(digits);
    if (value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

int serve(CommandContext& ctx, const ServeOptions& options) {
    std::string host;
    std::uint16_t port = 0;
    if (!splitListen(options.listen, host, port)) {
        std::cerr << "quorvel-server serve: --listen wants HOST:PORT, not \"" << options.listen << "\"\n";
        return kExitError;
    }
    // Signals are taken by sigwait below, never delivered to a thread of the server.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const std::string uri = resolveStoreUri(ctx.store);
    UpdateStore store(uri, options.limits.threads);
    if (const auto error = store.migrate()) {
        std::cerr << "quorvel-server serve: " << *error << "\n";
        return kExitError;
    }
    store.openConnections();
    CheckService check(store, build::kClientIdentity, build::kClientCode, systemSeconds);
    admin::StoreQueries adminStore(uri);
    admin::PublishedNames names(adminStore);
    admin::AdminSite site(adminStore, adminStore, &names, systemSeconds, {options.secureCookies});
    admin::AdminHttpHandler dashboard(site);
    HttpServer http(options.limits);
    http.route(std::string(kCheckPath), check, kLargestCheckBody);
    http.route(std::string(admin::kAdminPrefix), dashboard, admin::kLargestAdminBody);
    http.route(std::string(admin::kAdminPrefix) + "/", dashboard, admin::kLargestAdminBody);
    std::string error;
    if (!http.start(host, port, error)) {
        std::cerr << "quorvel-server serve: " << error << "\n";
        return kExitError;
    }
    std::cout << "quorvel-server: listening on "
              << (host.find(':') != std::string::npos ? "[" + host + "]" : host) << ":" << http.port()
              << " with store " << store.engineName() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    http.stop();
    return kExitOk;
}

}  // namespace

void addStoreOption(CLI::App& command, CommandContext& ctx) {
    command.add_option(
        "--store", ctx.store,
        "sqlite:PATH or postgresql://... (default: quorvel-server.sqlite in the state directory)");
}

void addServeCommand(CLI::App& app, CommandContext& ctx) {
    auto options = std::make_shared<ServeOptions>();
    // One per processor the process may run on: a pinned or containerised server gains nothing from more,
    // and each thread holds a store connection.
    options->limits.threads = std::clamp<std::size_t>(workerCount(SIZE_MAX), 2, 256);
    auto* command = app.add_subcommand("serve", "Answer the update exchanges of the clients");
    command->add_option("--listen", options->listen, "HOST:PORT to listen on (default 127.0.0.1:8080)");
    addStoreOption(*command, ctx);
    command
        ->add_option("--threads", options->limits.threads,
                     "Threads answering requests (default: one per processor it may run on, at least 2)")
        ->check(CLI::Range(1, 256));
    command
        ->add_option("--max-connections", options->limits.maxConnections,
                     "Connections held at once; more are closed as they arrive (default 1024)")
        ->check(CLI::Range(1, 100000));
    command
        ->add_option("--timeout", options->limits.idleTimeoutSeconds,
                     "Seconds a silent connection is kept (default 30)")
        ->check(CLI::Range(1, 3600));
    command
        ->add_option("--body-memory", options->limits.bufferedBodyLimit,
                     "Bytes of request bodies held at once; more are refused for now (default 1 GiB)")
        ->check(CLI::Range(std::size_t{1} << 20, std::size_t{1} << 40));
    command->add_flag(
        "--secure-cookies", options->secureCookies,
        "Mark the dashboard's cookies Secure although served over plain HTTP (behind a TLS proxy)");
    command->callback([&ctx, options] { ctx.status = serve(ctx, *options); });
}

}  // namespace quorvel::server
