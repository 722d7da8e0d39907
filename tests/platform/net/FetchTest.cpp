// Downloads against a loopback HTTPS server: every kind of result, the size cap with and without a
// declared length, redirects not followed, http refused before connecting, and cancelling.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/net/Fetch.h"
#include "tests/support/HttpsTestServer.h"

using tvx::net::FetchRequest;
using tvx::net::FetchResult;
using tvx::net::FetchStatus;

namespace {

struct Fetch : ::testing::Test {
    static inline tvx::test::HttpsTestServer* server = nullptr;
    static void SetUpTestSuite() { server = new tvx::test::HttpsTestServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()) << "the loopback HTTPS server did not start"; }

    FetchRequest request(const std::string& path) const {
        FetchRequest r;
        r.url = server->url(path);
        r.caFile = server->caFile();
        return r;
    }
    static FetchResult fetch(const FetchRequest& r) {
        FetchResult result;
        const bool ok = tvx::net::fetchToMemory(r, &result);
        EXPECT_EQ(ok, result.status == FetchStatus::ok);
        return result;
    }
};

// A port on 127.0.0.1 that nobody listens on.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace

TEST_F(Fetch, AnswersEachKindOfResult) {
    server->serve("db", std::string("\x88\x88\xB7\xBD\x00\x10payload", 13));
    struct Case {
        const char* path;
        FetchStatus status;
        long http;
        std::size_t bytes;
    } cases[] = {
        {"/files/db", FetchStatus::ok, 200, 13},
        {"/empty", FetchStatus::ok, 200, 0},
        {"/status/404", FetchStatus::http, 404, 0},
        {"/status/500", FetchStatus::http, 500, 0},
        // A redirect is an answer of its own; its target is never asked for.
        {"/redirect/db", FetchStatus::http, 302, 0},
        // A body shorter than its declared length is a transfer cut short.
        {"/truncated", FetchStatus::network, 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FetchResult r = fetch(request(c.path));
        EXPECT_EQ(r.status, c.status) << r.detail;
        EXPECT_EQ(r.httpStatus, c.http);
        EXPECT_EQ(r.bytes.size(), c.bytes);
    }
}

TEST_F(Fetch, TheCapCutsTheTransferWithOrWithoutADeclaredLength) {
    for (const char* path : {"/huge", "/huge-nolength"}) {
        SCOPED_TRACE(path);
        FetchRequest r = request(path);
        r.maxBytes = 1u << 20;
        const auto start = std::chrono::steady_clock::now();
        const FetchResult result = fetch(r);
        EXPECT_EQ(result.status, FetchStatus::tooLarge) << result.detail;
        EXPECT_LE(result.bytes.size(), r.maxBytes);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

TEST_F(Fetch, RefusesWhatItCannotTrustOrReach) {
    // The system's trust does not know the test's certificate.
    FetchRequest untrusted = request("/files/db");
    untrusted.caFile.clear();
    EXPECT_EQ(fetch(untrusted).status, FetchStatus::tls);

    FetchRequest nobody = request("/files/db");
    nobody.url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/files/db";
    EXPECT_EQ(fetch(nobody).status, FetchStatus::network);

    // Plain http is refused before any connection: the server (which speaks TLS) sees nothing,
    // and the answer comes without a status.
    FetchRequest plain = request("/files/db");
    plain.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/files/db";
    const FetchResult r = fetch(plain);
    EXPECT_EQ(r.status, FetchStatus::network);
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_NE(r.detail.find("https"), std::string::npos);
}

TEST_F(Fetch, ASlowServerRunsIntoTheTimeOut) {
    FetchRequest r = request("/slow");
    r.totalTimeoutMs = 2000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(r).status, FetchStatus::timeOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::seconds(10));

    // The low-speed rule alone cuts it too.
    r.totalTimeoutMs = 60000;
    r.lowSpeedBytesPerSecond = 1024;
    r.lowSpeedSeconds = 1;
    EXPECT_EQ(fetch(r).status, FetchStatus::timeOut);
}

// A server that reads the request and then says nothing: the canceller ends the wait at once,
// long before any time-out; a canceller used before the fetch starts lets no request out.
TEST_F(Fetch, ACancellerEndsTheTransferAtOnce) {
    tvx::net::FetchCanceller canceller;
    FetchRequest r = request("/silent");
    r.canceller = &canceller;
    std::thread canceling([&] {
        for (int i = 0; i < 1000 && server->requests().find("GET /silent") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        canceller.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const FetchResult result = fetch(r);
    canceling.join();
    EXPECT_EQ(result.status, FetchStatus::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    const std::string before = server->requests();
    tvx::net::FetchCanceller early;
    early.cancel();
    r = request("/files/db");
    r.canceller = &early;
    EXPECT_EQ(fetch(r).status, FetchStatus::cancelled);
    EXPECT_EQ(server->requests(), before);
}
