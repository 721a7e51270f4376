/*
 * Builds the application description on a separate thread, then passes it to a backend and turns
 * the outcome into an exit status. One job on the caller's stack carries the input over and the
 * result or error text back. Joining before reading it means no lock is needed.
 */
#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>

namespace ferrolith {

namespace {

struct WorkerJob {
    const AssetTable* assets;
    std::optional<AppDescription> result;
    std::string error;
};

void* build_worker(void* arg) {
    auto* job = static_cast<WorkerJob*>(arg);
    // An exception leaving a thread's start function would end the process, so it becomes text
    // that the caller prints after the join.
    try {
        job->result = build_app_description(*job->assets);
    } catch (const std::exception& e) {
        job->error = e.what();
    } catch (...) {
        job->error = "unknown error";
    }
    return nullptr;
}

}  // namespace

AppDescription build_description_on_worker(const AssetTable& assets) {
    WorkerJob job{&assets, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_t thread;
    // Short-circuiting stops at the first failure; the thread exists only when all three calls
    // return 0.
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u) == 0 &&
                   pthread_create(&thread, &attr, build_worker, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                     job.error.c_str());
        std::exit(EXIT_FAILURE);
    }
    return std::move(*job.result);
}

int run_application(const AssetTable& assets,
                    const std::function<int(const AppDescription&)>& backend) {
    // Build failures exit inside this call; only exceptions from the backend reach the handler
    // below.
    AppDescription description = build_description_on_worker(assets);
    try {
        return backend(description);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kFailurePrefix, e.what());
        return EXIT_FAILURE;
    }
}

}  // namespace ferrolith
