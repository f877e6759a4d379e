/*
 * Starts sync rounds from timers and from explicit requests, runs each Round on a fresh QThread,
 * and hands the Outcome back on the owning thread. StartRound and RoundEnded bracket every round.
 * A request that arrives during a round goes to next_, and again_ makes RoundEnded start the
 * following round at once; otherwise Arm schedules the next timed round. Stop ends the schedule,
 * waits for the thread and answers the queued requests with the closing message.
 */
#include "sync/Background.h"
#include "store/UserText.h"

#include <QThread>
#include <QTimer>

#include <climits>

namespace Sync {

namespace {

// A single Timing is shared by all instances, so SetTiming affects every later Start, Arm and
// Saved.
Background::Timing &timing()
{
    static Background::Timing t;
    return t;
}

} // namespace

// Written only by the round's thread and read only after that thread has finished; the shared_ptr
// keeps it alive for both sides.
struct Background::Result {
    Outcome outcome;
    qint64 openRec = 0;
    QString openOrigin;
};

void Background::SetTiming(const Timing &t)
{
    timing() = t;
}

Background::Timing Background::CurrentTiming()
{
    return timing();
}

Background::Background(const QString &dbPath, QObject *parent)
    : QObject(parent), db_(dbPath), interval_(new QTimer(this)), afterSave_(new QTimer(this)), ticker_(new QTimer(this))
{
    interval_->setSingleShot(true);
    afterSave_->setSingleShot(true);
    // A timed round without a sync folder runs nothing but re-arms the timer, so a folder set up
    // later is picked up at the next interval.
    connect(interval_, &QTimer::timeout, this, [this]() {
        if (Configured())
            RunNow();
        else
            Arm();
    });
    connect(afterSave_, &QTimer::timeout, this, [this]() {
        if (Configured())
            RunNow();
    });
    // The panel says how long ago the last round was.
    connect(ticker_, &QTimer::timeout, this, &Background::StateChanged);
}

Background::~Background()
{
    Stop();
}

void Background::Start(int minutes)
{
    minutes_ = std::max(minutes, 0);
    stopped_ = false;
    ticker_->start(timing().minuteMs);
    QTimer::singleShot(timing().firstMs, this, [this]() {
        if (!stopped_ && Configured() && !Running())
            RunNow();
        else
            Arm();
    });
}

void Background::SetIntervalMinutes(int minutes)
{
    minutes_ = std::max(minutes, 0);
    if (!Running())
        Arm();
}

// The next timed round, an interval after the last one.
void Background::Arm()
{
    if (stopped_ || minutes_ == 0) {
        interval_->stop();
        return;
    }
    // The interval is in milliseconds, clamped to what a QTimer accepts. 30 minutes give 1,800,000
    // ms, while 40,000 minutes would exceed INT_MAX and wait INT_MAX instead.
    interval_->start(qint64(minutes_) * timing().minuteMs > INT_MAX ? INT_MAX : minutes_ * timing().minuteMs);
}

void Background::Saved()
{
    if (!stopped_)
        afterSave_->start(timing().afterSaveMs);
}

bool Background::Configured() const
{
    return Sync::Configured(db_);
}

void Background::RunNow(Reply reply)
{
    const bool asked = bool(reply);
    if (stopped_ || !Configured()) {
        if (reply) {
            Outcome o;
            o.message = stopped_
                ? UserText::Msg("스크리벨이 끝나는 중입니다.")
                : UserText::Msg("동기화 폴더가 없습니다. 먼저 scrivel-cli sync init 원격 으로 설정하세요.");
            reply(o);
        }
        return;
    }
    if (Running()) {
        // Changes made since this round read the collection go with the next.
        if (reply)
            next_.append(std::move(reply));
        // A later request without a reply must not clear the flag that an earlier request with a
        // reply already set for the next round.
        askedNext_ = askedNext_ || asked;
        again_ = true;
        return;
    }
    if (reply)
        current_.append(std::move(reply));
    askedNow_ = asked;
    StartRound();
}

void Background::StartRound()
{
    interval_->stop();
    afterSave_->stop();
    result_ = std::make_shared<Result>();
    // The thread receives copies of the result pointer, the path and the open record, so it
    // touches no member of this object while it runs.
    const std::shared_ptr<Result> result = result_;
    const QString db = db_;
    const qint64 open = openRec_;
    thread_ = QThread::create([result, db, open]() {
        result->outcome = Round(db);
        if (open > 0 && result->outcome.changedRecs.contains(open)) {
            result->openRec = open;
            result->openOrigin = ConflictOrigin(db, open);
        }
    });
    connect(thread_, &QThread::finished, this, &Background::RoundEnded);
    phase_ = Phase::Running;
    emit RoundStarted();
    emit StateChanged();
    thread_->start();
}

void Background::RoundEnded()
{
    // Stop may already have ended this round directly; the queued finished signal then finds no
    // thread and returns.
    if (!thread_)
        return;
    thread_->wait();
    thread_->deleteLater();
    thread_ = nullptr;
    const std::shared_ptr<Result> result = std::move(result_);
    const Outcome &o = result->outcome;
    if (o.ok) {
        phase_ = Phase::Done;
        lastDone_ = QDateTime::currentDateTime();
        lastError_.clear();
        lastTold_.clear();
    } else {
        phase_ = Phase::Failed;
        lastError_ = o.message;
    }
    // Replies are taken out of current_ before any of them runs, so the list is already empty
    // while callers react.
    const QList<Reply> replies = std::exchange(current_, {});
    const bool asked = askedNow_;
    for (const Reply &r : replies)
        r(o);
    emit RoundFinished(o, result->openRec, result->openOrigin);
    if (!o.ok && ShouldTell(o, asked))
        emit FailureToTell(o.message);
    emit StateChanged();
    if (again_ && !stopped_) {
        again_ = false;
        // Requests gathered during the round become the new round's requests, together with their
        // asked flag.
        current_ = std::exchange(next_, {});
        askedNow_ = std::exchange(askedNext_, false);
        StartRound();
        return;
    }
    Arm();
}

// A failure is told once; asked for, always; an unreachable remote at most
// once within the quiet time.
bool Background::ShouldTell(const Outcome &o, bool asked)
{
    // The one who asked hears the outcome from the round itself.
    if (asked)
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    if (o.unreachable) {
        // unreachableTold_ is set only here, so the quiet time counts from the last reported
        // unreachable failure. A success clears lastTold_, so the same message after a success is
        // reported again.
        if (unreachableTold_.isValid() && unreachableTold_.msecsTo(now) < timing().unreachableQuietMs)
            return false;
        unreachableTold_ = now;
        lastTold_ = o.message;
        return true;
    }
    if (o.message == lastTold_)
        return false;
    lastTold_ = o.message;
    return true;
}

void Background::Stop()
{
    stopped_ = true;
    interval_->stop();
    afterSave_->stop();
    ticker_->stop();
    // The round under way is waited for and ended here rather than by its signal, so its replies
    // are answered before Stop returns.
    if (thread_) {
        thread_->wait();
        RoundEnded();
    }
    // Requests no round will answer.
    const QList<Reply> replies = std::exchange(next_, {});
    again_ = false;
    Outcome o;
    o.message = UserText::Msg("스크리벨이 끝나는 중입니다.");
    for (const Reply &r : replies)
        r(o);
}

QString Background::PanelText(Phase phase, const QDateTime &lastDone, const QDateTime &now)
{
    switch (phase) {
    case Phase::None: return QString();
    case Phase::Running: return UserText::Msg("동기화 중…");
    case Phase::Failed: return UserText::Msg("동기화 실패");
    case Phase::Done: break;
    }
    // Whole minutes since the last round, never negative. 90 minutes give the hour form with 1; 2
    // days and 5 hours (3180 minutes) give the day form with 2.
    const qint64 minutes = std::max<qint64>(lastDone.secsTo(now), 0) / 60;
    if (minutes < 1)
        return UserText::Msg("동기화: 방금");
    if (minutes < 60)
        return UserText::Msg("동기화: %1분 전").arg(minutes);
    if (minutes < 24 * 60)
        return UserText::Msg("동기화: %1시간 전").arg(minutes / 60);
    return UserText::Msg("동기화: %1일 전").arg(minutes / (24 * 60));
}

QString Background::PanelToolTip() const
{
    if (phase_ == Phase::Failed)
        return lastError_;
    if (lastDone_.isValid())
        return UserText::Msg("마지막 동기화: %1").arg(lastDone_.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return QString();
}

} // namespace Sync
