#include "store/SearchIndexBuilder.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

// The pause after a slice, and after a file another program holds locked
// (doubled at each try in a row, up to the longest).
constexpr auto AfterSlice = std::chrono::milliseconds(5);
constexpr auto AfterBusy = std::chrono::milliseconds(100);
constexpr auto AfterBusyLongest = std::chrono::milliseconds(1000);

} // namespace

SearchIndexBuilder::SearchIndexBuilder(const QString &collectionPath, QObject *parent)
    : QObject(parent), path_(collectionPath)
{
    thread_ = std::thread([this] { Run(); });
}

SearchIndexBuilder::~SearchIndexBuilder()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SearchIndexBuilder::Wake()
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wake_.notify_all();
}

void SearchIndexBuilder::Run()
{
    SearchIndex index(path_);
    SqliteDb db;
    // Read-only, and a lock held by another is never waited for: the build
    // gives way and tries again later.
    const bool ready = index.Usable() && db.Open(path_, SqliteDb::Mode::ReadOnly, 0);
    bool reported = false;
    int reportedPercent = -1;
    auto busyPause = AfterBusy;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // No pause: sleep until woken.
        std::optional<std::chrono::milliseconds> pause;
        if (ready) {
            lock.unlock();
            ++looks_;
            double progress = 0;
            const SearchIndex::Step step = index.BuildSlice(db, SliceMs, &progress);
            const bool building = step == SearchIndex::Step::More || step == SearchIndex::Step::Busy;
            building_ = building;
            progress_ = progress;
            const int percent = int(progress * 100);
            if (building != reported || (building && percent != reportedPercent)) {
                reported = building;
                reportedPercent = percent;
                emit ProgressChanged(building, percent);
            }
            lock.lock();
            if (step == SearchIndex::Step::More) {
                pause = AfterSlice;
                busyPause = AfterBusy;
            } else if (step == SearchIndex::Step::Busy) {
                pause = busyPause;
                busyPause = std::min(busyPause * 2, AfterBusyLongest);
            } else {
                busyPause = AfterBusy;
            }
        }
        if (pause)
            wake_.wait_for(lock, *pause, [this] { return stop_ || woken_; });
        else
            wake_.wait(lock, [this] { return stop_ || woken_; });
        woken_ = false;
    }
}
