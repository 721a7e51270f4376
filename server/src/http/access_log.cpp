/*
 * Writes time-stamped request and error lines to standard error. Each line is cleaned and put
 * together in full before write_line takes the lock, so threads wait for each other only during
 * the write itself.
 */
#include "http/access_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace ferrolith::http {

namespace {

std::mutex log_mutex;

void write_line(const std::string& line) {
    std::lock_guard lock(log_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string utc_now() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    // The remainder is the part below one second: 1234567 ms after the epoch ends in
    // 00:20:34.567Z.
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

// Cuts first and then replaces control characters, so a newline becomes "?". With a limit of 256,
// a longer path comes out as 259 bytes, dots included.
std::string clean(std::string_view s, std::size_t limit) {
    std::string out(s.substr(0, limit));
    for (char& ch : out) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    }
    if (s.size() > limit) out += "...";
    return out;
}

}  // namespace

void log_request(std::string_view method, std::string_view path, int status, double milliseconds) {
    char tail[64];
    std::snprintf(tail, sizeof tail, " %d %.1fms\n", status, milliseconds);
    write_line(utc_now() + " " + clean(method, 16) + " " + clean(path, 256) + tail);
}

void log_error(std::string_view what) {
    write_line(utc_now() + " error: " + clean(what, 300) + "\n");
}

}  // namespace ferrolith::http
