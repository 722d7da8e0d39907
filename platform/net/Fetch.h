// Downloads of small files into memory over HTTPS (libcurl). Only https addresses are fetched (an
// http address is refused before any connection); redirects are not followed; only status 200
// counts; the peer's certificate and host name are verified against the system's trust or a CA
// file of the caller's; transfers are bounded in time and size. The body is handed back as bytes
// and never interpreted here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tvx::net {

// Ends a fetch from any thread, at once: the transfer is woken from whatever it waits for (a
// name, a connection, a silent server) and answers `cancelled`. One canceller serves one fetch at a
// time; a canceller cancelled before its fetch starts makes that fetch answer `cancelled` at once.
class FetchCanceller {
  public:
    void cancel();
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  private:
    friend class RunningFetch;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    void* multi_ = nullptr;  // the running fetch's multi handle, guarded by mutex_
};

enum class FetchStatus {
    ok,         // status 200 and the whole body
    network,    // no connection, refused address, a transfer cut short, or any other failure
    tls,        // the handshake or the peer's certificate failed
    http,       // a status other than 200 (a redirect included); httpStatus tells which
    timeOut,    // the connect or total time-out, or the transfer stayed too slow for too long
    tooLarge,   // the body passed maxBytes (the transfer was cut there)
    cancelled,  // the request's canceller was used
};

struct FetchRequest {
    std::string url;
    std::string caFile;  // PEM file that replaces the system's trust; empty: the system's
    std::size_t maxBytes = 1u << 20;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
    long lowSpeedBytesPerSecond = 1024;  // a transfer below this rate ...
    long lowSpeedSeconds = 20;           // ... for this long is cut (timeOut)
    FetchCanceller* canceller = nullptr;
};

struct FetchResult {
    FetchStatus status = FetchStatus::network;
    long httpStatus = 0;
    std::vector<std::uint8_t> bytes;  // the body when ok; what arrived otherwise
    std::string detail;               // libcurl's words, for logs
};

// Once per process, before any thread fetches (the application calls it at start-up; a fetch
// calls it too when nobody did).
void globalInit();

// Fetches `request.url`; answers false unless the result is ok. Safe from any thread.
bool fetchToMemory(const FetchRequest& request, FetchResult* result);

}  // namespace tvx::net
