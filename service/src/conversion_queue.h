// The queue that turns published documents into books on their owner's shelf, off the request
// path. The queue is the documents table itself: a document waits until a worker claims it, so
// that waiting work survives a restart; a document left converting by a stopped service goes
// back to waiting at start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "converter.h"
#include "settings.h"
#include "store.h"

namespace tomelo::service {

class ConversionQueue {
public:
    ConversionQueue(Store& store, const Settings& settings);
    ~ConversionQueue() { Stop(); }
    ConversionQueue(const ConversionQueue&) = delete;
    ConversionQueue& operator=(const ConversionQueue&) = delete;

    // Starts the workers (settings.converters of them; none leaves documents waiting).
    void Start();
    // Wakes a worker for a newly published document.
    void Notify();
    // Stops the workers; a conversion under way is killed and its document waits again.
    void Stop();

    const ConverterTools& tools() const { return tools_; }

private:
    void Work();
    void Convert(const Document& document);

    Store& store_;
    const Settings& settings_;
    ConverterTools tools_;
    std::string program_;  // this service's executable, started for each conversion
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
};

// The category a publication form chose: the deepest level it names.
int64_t DocumentCategory(const std::string& category_query);

}  // namespace tomelo::service
