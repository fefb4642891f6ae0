#include "server/admin/admin_site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/admin/form_fields.h"
#include "server/admin/password.h"
#include "server/admin/tests/memory_access_store.h"

namespace quorvel::admin {
namespace {

// Noon on 2026-12-18, which is day 20805 counted from 1970-01-01. The rows below and the dates
// asked for in the tests are set around it.
constexpr std::int64_t kNow = 20805 * kSecondsPerDay + 12 * 3600;
// Sent unencoded in the form body, so it must hold no &, + or %, which form decoding would split
// on or change.
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kHostile = "<script>alert(1)</script>";

// A store with one day of runs and one hostile name; enough for the pages to have something to render.
class FixedData : public DashboardData {
  public:
    bool fail = false;
    std::vector<DateRange> kept;  // the ranges whose day sums were kept
    template <typename T>
    std::optional<T> give(T value) {
        return fail ? std::nullopt : std::optional<T>(std::move(value));
    }
    std::optional<std::int64_t> installationsSeenSince(std::int64_t since) override {
        return give<std::int64_t>(since > kNow - 8 * kSecondsPerDay ? 3 : 4);
    }
    std::optional<std::vector<DayCount>> exchangesPerDay(const DateRange&) override {
        return give(std::vector<DayCount>{{20805, 7}});
    }
    std::optional<std::vector<DayFamilyRuns>> programmingRuns(const DateRange&) override {
        return give(
            std::vector<DayFamilyRuns>{{20804, "G1", {5, 1}}, {20805, "G1", {1, 0}}, {20805, "G2", {1, 2}}});
    }
    std::optional<std::vector<VersionShare>> programVersions(const DateRange&) override {
        return give(std::vector<VersionShare>{{0x05010002, 3}, {0x05010001, 1}});
    }
    std::optional<std::vector<VersionShare>> databaseVersions(const DateRange&) override {
        return give(std::vector<VersionShare>{{1765000000, 4}});
    }
    std::optional<std::vector<RemoteCount>> remotesIdentified(const DateRange&, int) override {
        return give(std::vector<RemoteCount>{{0x33440124, "G2", 9}});
    }
    std::optional<std::vector<RemoteCount>> remotesProgrammed(const DateRange&, int) override {
        return give(std::vector<RemoteCount>{{0x33440124, "G2", 3}});
    }
    std::optional<std::vector<KeyModelCount>> modelsByKey(const DateRange&, int) override {
        return give(std::vector<KeyModelCount>{{0, 17, 3}});
    }
    std::optional<std::vector<ModelRuns>> failingModels(const DateRange&, int) override {
        return give(std::vector<ModelRuns>{{17, {1, 2}}});
    }
    void keepDaySums(const DateRange& range) override { kept.push_back(range); }
    std::optional<std::vector<ErrorCount>> errorCodes(const DateRange&) override {
        return give(std::vector<ErrorCount>{{0x130005, 3}});
    }
    std::optional<std::vector<DayErrorCount>> errorsPerDay(const DateRange&) override {
        return give(std::vector<DayErrorCount>{{20805, 0x130005, 3}});
    }
    std::optional<std::vector<FirmwareRuns>> firmwareRuns(const DateRange&) override {
        return give(std::vector<FirmwareRuns>{{0x0102, 0x0304, {7, 3}}});
    }
    std::optional<std::vector<InstallationRow>> installations(const DateRange&, int) override {
        return give(std::vector<InstallationRow>{{41, kNow - 99, kNow - 9, 2, 0x05010002, 1765000000, 7, 0}});
    }
    std::optional<std::optional<InstallationRow>> installation(std::uint32_t id) override {
        if (id != 41)
            return give(std::optional<InstallationRow>());
        return give(
            std::optional<InstallationRow>(InstallationRow{41, kNow - 99, kNow - 9, 2, 0x05010002, 0, 7, 0}));
    }
    std::optional<std::vector<TimelineRecord>> timeline(std::uint32_t, const DateRange&, int) override {
        return give(
            std::vector<TimelineRecord>{{kNow - 50,
                                         0x311C0038,
                                         {0x130005, 1, 2, 0x33440124, 0xFFFFFFFF, 17, 0xFFFFFFFF, 0xFFFFFFFF,
                                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}});
    }
    std::optional<std::vector<InstallationExchange>> exchangesOf(std::uint32_t, const DateRange&,
                                                                 int) override {
        return give(std::vector<InstallationExchange>{{kNow - 9, 0x05010002, 0, 7}});
    }
};

// Names that would break a page in two ways: a script tag aimed at text content, and a quote with
// an event handler aimed at attribute values. No lookup gives a harmless name, so a page that
// prints one unescaped carries the raw text.
class HostileNames : public CatalogueNames {
  public:
    std::string remoteName(std::uint32_t) const override { return kHostile; }
    std::string brandName(std::uint32_t) const override { return "Brand \" onmouseover=\"x"; }
    std::string modelName(std::uint32_t) const override { return kHostile; }
};

// A response can carry several Set-Cookie headers, so the name picks one. The "=" is part of the
// match so that a longer name with the same beginning is not taken. Gives the value with its
// attributes, or an empty string if that cookie is not set.
std::string setCookie(const AdminResponse& r, std::string_view name) {
    for (const auto& [header, value] : r.headers)
        if (header == "Set-Cookie" && value.starts_with(std::string(name) + "="))
            return value;
    return {};
}

// The name must match exactly, case included. A missing header gives an empty string, so a
// comparison fails in the ordinary way.
std::string header(const AdminResponse& r, std::string_view name) {
    for (const auto& [h, value] : r.headers)
        if (h == name)
            return value;
    return {};
}

// Cuts off the attributes and leaves the pair a browser sends back: "a=1; HttpOnly" becomes "a=1".
// Without a semicolon the whole text is kept.
std::string cookieOf(const std::string& setCookieValue) {
    return setCookieValue.substr(0, setCookieValue.find(';'));
}

// GoogleTest builds a new fixture for each test, so sessions, counted failures and fail switches
// do not carry over.
class AdminSiteTest : public ::testing::Test {
  protected:
    void SetUp() override { store.hash = hashAdminPassword(kPassword); }

    // The request's fields are method, target, cookie, content type, body, client address and
    // whether it came over TLS.
    AdminResponse get(const std::string& target, const std::string& cookie = {}) {
        return site.handle({"GET", target, cookie, {}, {}, "127.0.0.1", false});
    }
    // The address can be chosen because failed logins are counted per address.
    AdminResponse post(const std::string& target, const std::string& body, const std::string& cookie,
                       const std::string& address = "127.0.0.1") {
        return site.handle(
            {"POST", target, cookie, "application/x-www-form-urlencoded", body, address, false});
    }
    // Logs in as a browser would: the form, then the post with its token and cookie; the session cookie.
    std::string logIn(const std::string& password = kPassword, int* status = nullptr) {
        const AdminResponse form = get("/admin/login");
        const std::string loginCookie = cookieOf(setCookie(form, "quorvel_login"));
        // The login cookie's value is the very token the post must repeat, so the page itself need
        // not be searched.
        const std::string token = loginCookie.substr(loginCookie.find('=') + 1);
        const AdminResponse done =
            post("/admin/login", "token=" + token + "&password=" + password, loginCookie);
        if (status)
            *status = done.status;
        // A refused login sets no session cookie; callers then get an empty string and can read
        // the reason from status.
        const std::string session = setCookie(done, "quorvel_admin");
        return session.empty() ? std::string() : cookieOf(session);
    }
    // Takes the first token field and reads up to its closing quote. The page must contain such a
    // field, so pass one that was served to an open session.
    std::string formToken(const std::string& page) {
        const std::string marker = "name=\"token\" value=\"";
        const std::size_t at = page.find(marker) + marker.size();
        return page.substr(at, page.find('"', at) - at);
    }

    MemoryAccessStore store;
    FixedData data;
    HostileNames names;
    // Declared last because it is built from the members above. The clock stands still, so no time
    // passes between the requests of a test.
    AdminSite site{store, data, &names, [] { return kNow; }};
};

// Without a session a read is sent to the login page and a post is refused. An address that names
// no page gets the same redirect, so the answer does not tell which pages exist.
TEST_F(AdminSiteTest, EveryPageRefusedWithoutASession) {
    for (const char* target : {"/admin/", "/admin/remotes", "/admin/failures?csv=codes",
                               "/admin/installations/41", "/admin/nothing"}) {
        const AdminResponse r = get(target);
        EXPECT_EQ(r.status, 303) << target;
        EXPECT_EQ(header(r, "Location"), "/admin/login") << target;
        // The fixed rows hold codes that are shown in hexadecimal, so "0x" here would mean that
        // data went out with the redirect.
        EXPECT_EQ(r.body.find("0x"), std::string::npos) << target;
    }
    EXPECT_EQ(get("/admin/", "quorvel_admin=forged").status, 303);
    EXPECT_EQ(post("/admin/logout", "token=x", "").status, 403);
}

TEST_F(AdminSiteTest, LoginOpensASessionWithAStrictHttpOnlyCookieAndLogoutEndsIt) {
    const AdminResponse form = get("/admin/login");
    const std::string loginCookie = setCookie(form, "quorvel_login");
    // HttpOnly keeps scripts from reading the cookie, and SameSite=Strict keeps it off requests
    // that start on another site.
    EXPECT_NE(loginCookie.find("HttpOnly; SameSite=Strict"), std::string::npos);
    // The request is plain HTTP, where a browser would generally not keep a Secure cookie, and the
    // login post would then arrive without it.
    EXPECT_EQ(loginCookie.find("Secure"), std::string::npos);

    const std::string session = logIn();
    ASSERT_FALSE(session.empty());
    const AdminResponse overview = get("/admin/", session);
    ASSERT_EQ(overview.status, 200);
    EXPECT_NE(overview.body.find("<h1>Overview</h1>"), std::string::npos);
    EXPECT_NE(header(overview, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(header(overview, "Cache-Control"), "no-store");

    const AdminResponse out = post("/admin/logout", "token=" + formToken(overview.body), session);
    EXPECT_EQ(out.status, 303);
    // Max-Age=0 makes the browser drop its cookie. The checks after it show that the session is
    // gone from the store too, so a kept copy is of no use.
    EXPECT_NE(setCookie(out, "quorvel_admin").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(get("/admin/", session).status, 303);  // the old cookie opens nothing any more
    EXPECT_TRUE(store.sessions.empty());
}

TEST_F(AdminSiteTest, SecureCookiesOverTlsOrBySetting) {
    // Either the setting or the request's TLS flag is enough. The setting serves a site whose
    // requests arrive unmarked, for example behind a proxy that ends TLS.
    AdminSite secure{store, data, &names, [] { return kNow; }, {true}};
    const AdminResponse r = secure.handle({"GET", "/admin/login", {}, {}, {}, "127.0.0.1", false});
    EXPECT_NE(setCookie(r, "quorvel_login").find("; Secure"), std::string::npos);
    const AdminResponse tls = site.handle({"GET", "/admin/login", {}, {}, {}, "127.0.0.1", true});
    EXPECT_NE(setCookie(tls, "quorvel_login").find("; Secure"), std::string::npos);
}

TEST_F(AdminSiteTest, FormsWithoutTheirTokenAreRefused) {
    const std::string session = logIn();
    // Logout with a missing, a wrong, and another session's token.
    const std::string other = logIn();
    // A genuine token, but made for the other session; accepting it would mean that tokens are not
    // tied to their session.
    const std::string otherToken = formToken(get("/admin/", other).body);
    for (const std::string& body : {std::string(), std::string("token=abc"), "token=" + otherToken}) {
        EXPECT_EQ(post("/admin/logout", body, session).status, 403) << body;
        // A refused logout must leave the session open.
        EXPECT_EQ(get("/admin/", session).status, 200) << body;
    }
    // Login with a token that does not match its cookie.
    const AdminResponse login =
        post("/admin/login", std::string("token=abc&password=") + kPassword, "quorvel_login=def");
    // The password is right, so what refuses this login is the mismatch between token and cookie.
    EXPECT_EQ(login.status, 403);
    EXPECT_TRUE(setCookie(login, "quorvel_admin").empty());
}

TEST_F(AdminSiteTest, WrongPasswordsAreLimitedPerAddress) {
    int status = 0;
    // Each of the allowed wrong tries is still answered with 401; the limit shows on the try after
    // them, whatever its password.
    for (std::int64_t i = 0; i < kLoginFailuresAllowed; ++i) {
        EXPECT_TRUE(logIn("wrong", &status).empty());
        EXPECT_EQ(status, 401);
    }
    // Now even the right password waits; another address does not.
    EXPECT_TRUE(logIn(kPassword, &status).empty());
    EXPECT_EQ(status, 429);
    const AdminResponse form = get("/admin/login");
    const std::string loginCookie = cookieOf(setCookie(form, "quorvel_login"));
    const AdminResponse elsewhere = post(
        "/admin/login", "token=" + loginCookie.substr(loginCookie.find('=') + 1) + "&password=" + kPassword,
        loginCookie, "10.0.0.2");
    EXPECT_EQ(elsewhere.status, 303);
}

// A store where every login's look at the failures waits until all of them have looked (or a while has
// passed): the moment in which attempts sent at once would all pass the limit together.
class ConcurrentFailures : public MemoryAccessStore {
  public:
    explicit ConcurrentFailures(int attempts) : attempts_(attempts) {}
    bool addLoginFailure(const std::string& address, std::int64_t time, std::int64_t forget) override {
        std::lock_guard lock(mutex_);
        return MemoryAccessStore::addLoginFailure(address, time, forget);
    }
    bool loginFailuresSince(const std::string& address, std::int64_t since, std::int64_t& count) override {
        std::unique_lock lock(mutex_);
        const bool ok = MemoryAccessStore::loginFailuresSince(address, since, count);
        ++looked_;
        arrived_.notify_all();
        arrived_.wait_for(lock, std::chrono::milliseconds(150), [&] { return looked_ >= attempts_; });
        return ok;
    }

  private:
    const int attempts_;
    int looked_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
};

TEST(AdminAccessTest, WrongPasswordsSentAtOnceAreLimitedAsIfOneByOne) {
    constexpr int kAttempts = kLoginFailuresAllowed + 2;
    ConcurrentFailures store(kAttempts);
    store.hash = hashAdminPassword(kPassword);
    AdminAccess access(store);
    std::vector<AdminAccess::LoginOutcome> outcomes(kAttempts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i)
        threads.emplace_back([&, i] { outcomes[i] = access.login("10.0.0.9", "wrong", kNow).outcome; });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), AdminAccess::LoginOutcome::wrongPassword),
              kLoginFailuresAllowed);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), AdminAccess::LoginOutcome::tooManyAttempts),
              kAttempts - kLoginFailuresAllowed);
}

TEST_F(AdminSiteTest, UploadedTextsAreShownAsText) {
    const std::string session = logIn();
    for (const char* target : {"/admin/remotes", "/admin/installations/41"}) {
        const AdminResponse r = get(target, session);
        ASSERT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.body.find(kHostile), std::string::npos) << target;
        // Finding the escaped form proves that the name reached the page; the check before it
        // would also pass on a page that left the name out.
        EXPECT_NE(r.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << target;
        // If the brand name's quote came through, it would end the attribute and start a new one.
        EXPECT_EQ(r.body.find("\" onmouseover"), std::string::npos) << target;
    }
}

TEST_F(AdminSiteTest, EveryPageRendersAndExportsItsTables) {
    const std::string session = logIn();
    struct Case {
        const char* path;
        const char* section;
        const char* expected;
        bool readsDaySums;
    };
    const Case cases[] = {
        {"/admin/", "families", "G1,7,6,1,85.7", false},
        {"/admin/remotes", "identified", "Remote model,Family,Identifications\r\n", true},
        {"/admin/failures", "codes", "0x00130005,Programming failed (130005).,3,100\r\n", true},
        {"/admin/installations", "installations", "41,", false},
        {"/admin/installations/41", "timeline", "programming", false},
    };
    for (const Case& c : cases) {
        data.kept.clear();
        const AdminResponse page = get(std::string(c.path) + "?from=2026-12-17&to=2026-12-18", session);
        ASSERT_EQ(page.status, 200) << c.path;
        EXPECT_NE(page.body.find("value=\"2026-12-17\""), std::string::npos) << c.path;
        // A page that reads the kept day sums brings those of its days up to date, once.
        ASSERT_EQ(data.kept.size(), c.readsDaySums ? 1u : 0u) << c.path;
        for (const DateRange& kept : data.kept)
            EXPECT_EQ(std::pair(kept.firstDay, kept.lastDay),
                      std::pair(std::int64_t{20804}, std::int64_t{20805}));
        const AdminResponse csv =
            get(std::string(c.path) + "?csv=" + c.section + "&from=2026-12-17&to=2026-12-18", session);
        ASSERT_EQ(csv.status, 200) << c.path;
        EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
        EXPECT_NE(csv.body.find(c.expected), std::string::npos) << c.path << "\n" << csv.body;
        EXPECT_NE(header(csv, "Content-Disposition").find("2026-12-17-2026-12-18.csv"), std::string::npos);
    }
    // Three days asked for, three rows of runs, the latest first and the quiet day as zero.
    const AdminResponse runs = get("/admin/?csv=runs&from=2026-12-16&to=2026-12-18", session);
    EXPECT_EQ(runs.body, "Day,Succeeded,Failed\r\n2026-12-18,2,2\r\n2026-12-17,5,1\r\n2026-12-16,0,0\r\n");
    EXPECT_EQ(get("/admin/?csv=nothing", session).status, 404);
    EXPECT_EQ(get("/admin/installations/x1", session).status, 404);
    EXPECT_EQ(header(get("/admin/installations?id=41", session), "Location"), "/admin/installations/41");
    EXPECT_NE(get("/admin/installations?id=4x", session).body.find("An installation Id is a number."),
              std::string::npos);
    EXPECT_NE(get("/admin/installations/7", session).body.find("unknown"), std::string::npos);
}

TEST_F(AdminSiteTest, AStoreThatDoesNotAnswerGivesServiceUnavailable) {
    // The login must come before the switches are set, as it needs a working store.
    const std::string session = logIn();
    data.fail = true;
    EXPECT_EQ(get("/admin/", session).status, 503);
    store.fail = true;
    // A session that cannot be checked must not look like a missing one, which would redirect to
    // the login page with 303.
    EXPECT_EQ(get("/admin/remotes", session).status, 503);
    int status = 0;
    EXPECT_TRUE(logIn(kPassword, &status).empty());
    // The right password gets 503 and not 401: the store's failure is not blamed on the user.
    EXPECT_EQ(status, 503);
}

}  // namespace
}  // namespace quorvel::admin
