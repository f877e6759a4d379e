#include "store/SearchIndexBuilder.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"

#include <chrono>

namespace {

// The pauses after a slice, after a busy file and once the index is
// complete (or cannot be built).
constexpr auto AfterSlice = std::chrono::milliseconds(5);
constexpr auto AfterBusy = std::chrono::milliseconds(100);
constexpr auto WhenIdle = std::chrono::milliseconds(3000);

} // namespace

SearchIndexBuilder::SearchIndexBuilder(const QString &collectionPath) : path_(collectionPath)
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
    std::unique_lock lock(mutex_);
    while (!stop_) {
        std::chrono::milliseconds pause = WhenIdle;
        if (ready) {
            lock.unlock();
            double progress = 0;
            const SearchIndex::Step step = index.BuildSlice(db, SliceMs, &progress);
            lock.lock();
            building_ = step == SearchIndex::Step::More || step == SearchIndex::Step::Busy;
            progress_ = progress;
            if (step == SearchIndex::Step::More)
                pause = AfterSlice;
            else if (step == SearchIndex::Step::Busy)
                pause = AfterBusy;
        }
        wake_.wait_for(lock, pause, [this] { return stop_ || woken_; });
        woken_ = false;
    }
}
