#pragma once
// Sync of a collection through git: the round and its phases. Its parts:
// the sync folder, a git repository holding one file per record
// (sync/SyncFolder.h, sync/RecordFile.h, run through sync/Git.h); the map
// beside the collection (sync/SyncMap.h); the merge rules
// (sync/MergePlan.h); what a round would do (sync/Status.h).
//
// A round: write the collection's changes since the last round into the
// folder and commit them; fetch and merge the remote's, file by file; bring
// the merged changes into the collection; push. The folder's commit that
// matches the collection ("synced") is written in the same transaction as
// the collection's changes, so a round interrupted anywhere starts the next
// one from that commit and finishes the work.
//
// A record changed on both sides stays as this machine has it; the other
// version becomes a new record titled "[충돌] ...". An edit beats a
// deletion. A database the map does not recognise (a restored backup, a
// file copied from elsewhere) is joined to the folder by union and never
// turns into deletions or edits.
//
// A round from the command line on the collection the window has open
// also holds the program's instance lock for the whole round, so that the
// window and a round never work on one collection at the same time
// (cli/Sync.cpp); rounds on other collections leave it alone.
// Errors: each call returns an Outcome whose message says what failed.
#include "store/Record.h"
#include "sync/RecordFile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Sync {

// The folder of a file-sync tool (Dropbox, Google Drive, OneDrive, a
// Syncthing folder) that holds the collection; empty when there is none.
QString FileSyncFolder(const QString &dbPath);
// The warning for such a collection, or an empty text.
QString FileSyncWarning(const QString &dbPath);

// Whether the collection has a sync folder.
bool Configured(const QString &dbPath);
// The remote the sync folder sends to and brings from, as its git
// configuration names it; empty when there is no sync folder or no remote.
QString RemoteAddress(const QString &dbPath);

struct Counts {
    int sentAdded = 0, sentEdited = 0, sentDeleted = 0;
    int gotAdded = 0, gotEdited = 0, gotDeleted = 0;
    int conflicts = 0;
    bool joined = false; // joined by union
};

struct Outcome {
    bool ok = false;
    QString message; // why it failed
    Counts counts;
    QStringList notices; // what the round skipped or followed, one line each
    // The collection's rows the round wrote or deleted (a running window
    // shows them).
    QList<qint64> changedRecs;
    // It failed because the remote could not be reached (fetch or push).
    bool unreachable = false;
};

// The conflict record of a version that lost to this machine's: its title
// marked "[충돌] " (cut to the title's limit, the whole title then opening
// the note), ORIGIN and the note below.
SyncFile::Fields ConflictCopy(const SyncFile::Fields &theirs, const QString &origin);
// The line saying where record REC's version in the sync folder came from,
// as a conflict record states it; empty when REC is not synced. Runs git.
QString ConflictOrigin(const QString &dbPath, qint64 rec);
// The same for a record as the window holds it.
Record ConflictCopy(const Record &theirs, const QString &origin);

// Sets up the sync folder with REMOTE (a path, an SSH address or a URL git
// takes) and runs the first round. When the set-up fails, nothing of it is
// left; when the first round fails after it, the folder stays set up and
// the next round finishes the work.
Outcome Init(const QString &dbPath, const QString &remote);
// Stops a set-up of the collection's sync running on another thread while
// it has not begun its first round: the set-up then fails with
// StoppedMessage() and leaves nothing. False when no set-up runs or its
// first round has begun (a round is not stopped; it ends by itself).
bool StopInit(const QString &dbPath);
QString StoppedMessage();
// One round. It holds the collection's round lock (sync/SyncMap.h) from
// start to end; while another round holds it, it does nothing and says so.
Outcome Round(const QString &dbPath);
// Whether a round on the collection is running now, and what a round says then.
bool RoundRunning(const QString &dbPath);
QString AnotherRoundMessage();
// A problem of the map beside the collection that stops every round, with
// what to do about it; empty when there is none.
QString MapProblem(const QString &dbPath);

// The lines saying what a round did.
QString Summary(const Counts &c);

} // namespace Sync
