#pragma once
// Builds and keeps up the search index of one collection on a thread of its
// own, in short slices (SearchIndex::BuildSlice) with a pause between them,
// so that the window stays responsive and its saves, which hold the write
// gate, wait at most for the end of one slice. Once the index is complete
// it looks again every few seconds, so a change by another program is
// caught up in the background; until then searches read the whole file.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class SearchIndexBuilder {
public:
    // The work of one slice of the build, in milliseconds (a slice ends
    // early when a writer of the collection is waiting).
    static constexpr int SliceMs = 25;

    explicit SearchIndexBuilder(const QString &collectionPath);
    // Stops the thread at the end of its current slice.
    ~SearchIndexBuilder();
    SearchIndexBuilder(const SearchIndexBuilder &) = delete;
    SearchIndexBuilder &operator=(const SearchIndexBuilder &) = delete;

    // True while a build or catch-up is under way (the index is not
    // current); Progress() tells how far it is (0..1).
    bool Building() const { return building_.load(); }
    double Progress() const { return progress_.load(); }
    // Looks again at once instead of at the next pause's end.
    void Wake();

private:
    void Run();

    QString path_;
    std::atomic<bool> building_{false};
    std::atomic<double> progress_{0.0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread thread_;
};
