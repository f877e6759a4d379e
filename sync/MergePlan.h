#pragma once
// The merge rules of sync, apart from git and the collection: from three
// versions of each record (as fingerprints: equal versions, equal
// fingerprints; none when the record is absent) to what the round does with
// it. "Ours" is this machine's side, "theirs" the side being brought in,
// "base" the version both last agreed on.
//
//   - changed on one side only: that side's version (an addition, an edit
//     or a deletion) is taken;
//   - changed alike on both sides: nothing to do;
//   - changed differently on both: ours stays the record, theirs becomes a
//     conflict record of its own;
//   - edited on one side, deleted on the other: the edit wins;
//   - joined (no base known: a restored backup, a lost map, a first round
//     between two collections): a union. Nothing is deleted; a record on
//     one side only is added to the other; two different versions are a
//     conflict, unless ours is a version this machine already synced
//     before (an older copy of the record), which then gives way to theirs.
#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace Sync {

using Fingerprint = std::optional<QByteArray>; // nullopt: the record is absent

struct Versions {
    Fingerprint base, ours, theirs;
    bool joined = false;    // no common base: merged by union
    bool oursIsOld = false; // joined: ours is a version synced before
};

enum class MergeAction {
    Nothing,    // both sides hold the same, or ours already holds the change
    TakeTheirs, // theirs added or edited it (or edited what ours deleted)
    DeleteOurs, // theirs deleted a record ours left as it was
    Conflict,   // ours stays; theirs becomes a conflict record
};

MergeAction Decide(const Versions &versions);

struct PlannedRecord {
    QString id;
    MergeAction action;
};

// One action for each record of either side that needs one, in identifier
// order (the same on every machine).
QList<PlannedRecord> Plan(const std::map<QString, Versions> &records);

} // namespace Sync
