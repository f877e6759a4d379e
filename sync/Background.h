#pragma once
// Rounds of a running program, off its window's thread. One Background per
// run keeps the schedule: a first round shortly after the start, one every
// N minutes (0: no timer), one about a minute after the last save (a burst
// of saves makes one round), and a round asked for (the tray's
// "지금 동기화", the D-Bus method Sync()). Two rounds never run at once: a
// request while one runs is answered by the next round, which follows at
// once. A collection without a sync folder starts no timed round.
//
// Each round runs Sync::Round on a thread of its own: git runs as child
// processes and the collection is written through its one write path
// (store/CollectionWrite), so a save of the window waits at most for one of
// the round's transactions, never for git or the network.
//
// Failures are kept for the status (the panel's tool tip) and told once
// (FailureToTell); an unreachable remote, which is normal offline, at most
// once an hour.
#include "sync/Round.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;

namespace Sync {

class Background : public QObject {
    Q_OBJECT
public:
    // The schedule's delays; a test build may shorten them.
    struct Timing {
        int firstMs = 5000;      // after the start
        int afterSaveMs = 60000; // after the last save
        int minuteMs = 60000;    // one minute of the interval
        int unreachableQuietMs = 3600000;
    };
    static void SetTiming(const Timing &t);
    static Timing CurrentTiming();

    enum class Phase { None, Running, Done, Failed };

    explicit Background(const QString &dbPath, QObject *parent = nullptr);
    // Waits for a round under way.
    ~Background() override;

    // Starts the schedule with an interval of MINUTES (0: no timer).
    void Start(int minutes);
    void SetIntervalMinutes(int minutes);
    int IntervalMinutes() const { return minutes_; }
    // A save in the window: a round about a minute after the last one.
    void Saved();
    using Reply = std::function<void(const Outcome &)>;
    // A round now, or right after the one under way; REPLY receives its
    // outcome (a collection without a sync folder: at once, as a failure).
    void RunNow(Reply reply = {});
    // No more rounds; waits for the one under way.
    void Stop();

    bool Configured() const;
    bool Running() const { return thread_ != nullptr; }
    // The record the window's editor holds: a round that changes it also
    // says where the arriving version came from (RoundFinished).
    void SetOpenRecord(qint64 rec) { openRec_ = rec; }

    Phase CurrentPhase() const { return phase_; }
    QDateTime LastDone() const { return lastDone_; }
    QString LastError() const { return lastError_; }
    // The status panel's text and tool tip at NOW.
    QString PanelText(const QDateTime &now) const { return PanelText(phase_, lastDone_, now); }
    QString PanelToolTip() const;
    static QString PanelText(Phase phase, const QDateTime &lastDone, const QDateTime &now);

signals:
    void RoundStarted();
    // OPEN_ORIGIN: where the arriving version of the open record came from,
    // when the round changed it.
    void RoundFinished(const Sync::Outcome &outcome, qint64 openRec, const QString &openOrigin);
    // The panel's text may have changed (a round, or a minute passed).
    void StateChanged();
    // A failure to tell the user once (the tray's balloon).
    void FailureToTell(const QString &message);

private:
    void StartRound();
    void RoundEnded();
    void Arm();
    bool ShouldTell(const Outcome &o, bool asked);

    struct Result;
    QString db_;
    int minutes_ = 0;
    bool stopped_ = false;
    QTimer *interval_ = nullptr;
    QTimer *afterSave_ = nullptr;
    QTimer *ticker_ = nullptr;
    QThread *thread_ = nullptr;
    std::shared_ptr<Result> result_;
    QList<Reply> current_, next_;
    bool again_ = false;
    bool askedNow_ = false, askedNext_ = false;
    std::atomic<qint64> openRec_{0};

    Phase phase_ = Phase::None;
    QDateTime lastDone_;
    QString lastError_;
    QString lastTold_;
    QDateTime unreachableTold_;
};

} // namespace Sync
