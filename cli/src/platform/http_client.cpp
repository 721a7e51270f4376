/*
 * Runs one HTTP request per call on a fresh curl handle and turns the outcome into a response or
 * an exception. The options are set first; curl_easy_perform then passes the arriving body to
 * collect piece by piece, and collect grows response.body through the Sink. An HTTP error status
 * such as 404 is not an exception here: it comes back in status for the caller to judge.
 */
#include "platform/http_client.h"

#include "lib/errors.h"
#include "lib/settings.h"

#include <curl/curl.h>

#include <memory>

namespace ferrolith::cli {

namespace {

struct Sink {
    SecureString* body;
    bool too_large = false;
};

// Returning less than the n bytes offered makes curl stop with a write error, so too_large records
// the real cause for http_request. The size is checked before the append: with 67,108,000 bytes
// held, a piece of 1,000 would pass the limit of 67,108,864 and is refused whole.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body->size() + n > kMaxAnswerBytes) {
        sink->too_large = true;
        return 0;  // aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpResponse http_request(const std::string& method, const std::string& url,
                          const SecureString& body, const SecureString& bearer) {
    // The static runs the global start once per process, and a failed start stays failed for later
    // calls.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) throw VaultError("The HTTP library could not start.");
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) throw VaultError("The HTTP library could not start.");

    HttpResponse response;
    Sink sink{&response.body};
    std::unique_ptr<curl_slist, SlistFree> headers;
    auto add_header = [&](const char* line) {
        // On failure curl returns null and leaves the old list intact, still owned by headers. On
        // success the returned head leads the same nodes, so ownership is released before reset; a
        // plain reset would free the list that next points to.
        curl_slist* next = curl_slist_append(headers.get(), line);
        if (next == nullptr) throw VaultError("Out of memory.");
        (void)headers.release();
        headers.reset(next);
    };
    add_header("content-type: application/json");
    if (!bearer.empty()) {
        SecureString line = "authorization: Bearer ";
        line += bearer;
        // curl copies the line into the list, so the local string may end with this block.
        add_header(line.c_str());
    }
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // This machine is reached directly: a proxy from the environment would receive the proof
    // in the clear.
    if (is_loopback_host(url_host(url))) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
    // Catches a size announced in advance; collect covers an answer whose length is not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // curl does not copy POSTFIELDS, so body has to outlive the perform call. The explicit size
    // lets it contain zero bytes, and CUSTOMREQUEST keeps the method name although this option
    // implies POST.
    if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    CURLcode rc = curl_easy_perform(c);
    // Tested before the other codes, because an abort by collect arrives as a write error and
    // would otherwise be reported as a failure to reach the server.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        throw VaultError("The server's answer is too large.");
    // These codes get their own exception type so that a caller can tell them from other failures.
    // The timeout code also covers the 120-second total limit, so a server that answered too
    // slowly ends up here too.
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
        rc == CURLE_OPERATION_TIMEDOUT) {
        throw ServerUnreachable(std::string("Could not reach the server: ") +
                                curl_easy_strerror(rc) + ".");
    }
    if (rc != CURLE_OK)
        throw VaultError(std::string("Could not reach the server: ") + curl_easy_strerror(rc) +
                         ".");
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace ferrolith::cli
