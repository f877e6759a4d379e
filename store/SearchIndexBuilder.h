#pragma once
// Builds and keeps up the search index of one collection on a thread of its
// own, in short slices (SearchIndex::BuildSlice) with a pause between them,
// so that the window stays responsive and its saves, which hold the write
// gate, wait at most for the end of one slice. Once the index is current
// (or cannot be built) the thread sleeps until Wake(): a change by another
// program is caught up when the next search wakes it, and an idle program
// neither wakes nor writes; until the index has caught up, searches read
// the whole file. The progress is reported by a signal, never polled.
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class SearchIndexBuilder : public QObject {
    Q_OBJECT
public:
    // The work of one slice of the build, in milliseconds (a slice ends
    // early when a writer of the collection is waiting).
    static constexpr int SliceMs = 25;

    explicit SearchIndexBuilder(const QString &collectionPath, QObject *parent = nullptr);
    // Stops the thread at the end of its current slice.
    ~SearchIndexBuilder() override;
    SearchIndexBuilder(const SearchIndexBuilder &) = delete;
    SearchIndexBuilder &operator=(const SearchIndexBuilder &) = delete;

    // True while a build or catch-up is under way (the index is not
    // current); Progress() tells how far it is (0..1).
    bool Building() const { return building_.load(); }
    double Progress() const { return progress_.load(); }
    // Looks at the file again at once: the index catches up with a change
    // made by another program.
    void Wake();
    // How many times the thread has looked at the file so far.
    int Looks() const { return looks_.load(); }

signals:
    // Sent from the builder's thread (receivers get it queued) when a build
    // starts, moves on by a whole percent, or ends (building false).
    void ProgressChanged(bool building, int percent);

private:
    void Run();

    QString path_;
    std::atomic<bool> building_{false};
    std::atomic<double> progress_{0.0};
    std::atomic<int> looks_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread thread_;
};
