/*
 * Downloads one HTTPS body into memory per call, blocking the calling thread until the transfer
 * ends. fetchToMemory configures an easy handle, perform drives it through a multi handle, and
 * onBody appends arriving chunks to the caller's result up to the byte cap. RunningFetch lends the
 * multi handle to the request's canceller under the canceller's mutex and takes it back before the
 * handle is destroyed, so cancel() can wake the wait from another thread.
 */
#include "platform/net/Fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace tvx::net {

namespace {

// What onBody reaches through its user pointer. overCap is kept apart because libcurl reports a
// stop at the cap as CURLE_WRITE_ERROR, which statusOf would turn into a plain network failure.
struct Transfer {
    const FetchRequest* request;
    FetchResult* result;
    bool overCap = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The cap is counted here: libcurl's own size limit only sees a declared length.
    if (t->result->bytes.size() + n > t->request->maxBytes) {
        // The chunk is refused whole: with maxBytes 1048576 and 1048000 bytes held, 576 more still
        // fit, while 600 are dropped and the 1048000 stay in the result.
        t->overCap = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    t->result->bytes.insert(t->result->bytes.end(), data, data + n);
    return n;
}

bool isHttps(const std::string& url) {
    static constexpr char kScheme[] = "https://";
    // The scheme has 8 characters and at least one more must follow, so the scheme alone is
    // refused. This also keeps the loop below within the string.
    if (url.size() <= sizeof kScheme - 1) return false;
    for (size_t i = 0; i < sizeof kScheme - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    return true;
}

FetchStatus statusOf(CURLcode code) {
    switch (code) {
        // Covers the connect limit, the total limit and the low-speed limit alike; libcurl has one
        // code for all three.
        case CURLE_OPERATION_TIMEDOUT:
            return FetchStatus::timeOut;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return FetchStatus::tls;
        default:
            return FetchStatus::network;
    }
}

}  // namespace

// A transfer in progress, known to its canceller for as long as it waits in curl_multi_poll.
class RunningFetch {
  public:
    RunningFetch(FetchCanceller* canceller, CURLM* multi) : canceller_(canceller) {
        if (!canceller_) return;
        std::lock_guard lock(canceller_->mutex_);
        canceller_->multi_ = multi;
    }
    ~RunningFetch() {
        if (!canceller_) return;
        // Waits out a cancel() that is still using the handle; from here on cancel() finds null,
        // and perform may destroy the handle.
        std::lock_guard lock(canceller_->mutex_);
        canceller_->multi_ = nullptr;
    }
    bool cancelled() const { return canceller_ && canceller_->isCancelled(); }

  private:
    FetchCanceller* canceller_;
};

void FetchCanceller::cancel() {
    // Set before the mutex is taken: if no handle is registered yet, perform's first test sees the
    // flag; if one is, the wake-up breaks its poll, or makes the next poll return at once.
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    // The one libcurl call made for another thread's handle.
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

namespace {

// Runs the easy handle to its end through a multi handle, whose wait the canceller can break.
CURLcode perform(CURL* curl, FetchCanceller* canceller, bool* cancelled) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    CURLcode code = CURLE_OK;
    {
        // Declared after the handle exists and confined to this block, so the registration ends
        // before curl_multi_cleanup below.
        const RunningFetch running(canceller, multi);
        int active = 1;
        while (!(*cancelled = running.cancelled())) {
            if (curl_multi_perform(multi, &active) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
            if (active == 0) break;
            // Time-outs are libcurl's own (it wakes to check them); the canceller wakes it too.
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    // An active count of 0 says only that the transfer ended; how it ended comes from the message
    // queue.
    if (!*cancelled) {
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued))
            if (m->msg == CURLMSG_DONE && m->easy_handle == curl) code = m->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return *cancelled ? CURLE_ABORTED_BY_CALLBACK : code;
}

}  // namespace

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool fetchToMemory(const FetchRequest& request, FetchResult* result) {
    *result = FetchResult{};
    if (!isHttps(request.url)) {
        // The status stays at its default, network, on this and the next early return.
        result->detail = "only https addresses are fetched";
        return false;
    }
    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) {
        result->detail = "no transfer handle";
        return false;
    }
    Transfer transfer{&request, result};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
        // CAINFO replaces only the bundle file; without this a default certificate directory could
        // still add trusted roots.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "TorvaneX");
    // A cancelled fetch does not wait for a name lookup still under way.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);

    bool cancelled = false;
    const CURLcode code = perform(curl, request.canceller, &cancelled);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result->httpStatus);
    curl_easy_cleanup(curl);

    // Cancellation is judged first because perform answers a substitute code for it. A cancel()
    // that comes after perform's last test changes nothing: the finished result stands.
    if (cancelled) {
        result->status = FetchStatus::cancelled;
    } else if (code == CURLE_OK) {
        result->status = result->httpStatus == 200 ? FetchStatus::ok : FetchStatus::http;
    } else if (transfer.overCap) {
        result->status = FetchStatus::tooLarge;
    } else {
        result->status = statusOf(code);
    }
    result->detail = error[0] ? error : curl_easy_strerror(code);
    return result->status == FetchStatus::ok;
}

}  // namespace tvx::net
