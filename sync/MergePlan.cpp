#include "sync/MergePlan.h"

namespace Sync {

MergeAction Decide(const Versions &v)
{
    if (v.ours == v.theirs)
        return MergeAction::Nothing;
    if (v.joined) {
        if (!v.theirs)
            return MergeAction::Nothing; // only ours has it: it goes out as it is
        if (!v.ours || v.oursIsOld)
            return MergeAction::TakeTheirs;
        return MergeAction::Conflict;
    }
    if (v.theirs == v.base)
        return MergeAction::Nothing; // changed here only
    if (v.ours == v.base)
        return v.theirs ? MergeAction::TakeTheirs : MergeAction::DeleteOurs;
    // Changed on both sides.
    if (!v.ours)
        return MergeAction::TakeTheirs; // deleted here, edited there: the edit wins
    if (!v.theirs)
        return MergeAction::Nothing; // edited here, deleted there: the edit wins
    return MergeAction::Conflict;
}

QList<PlannedRecord> Plan(const std::map<QString, Versions> &records)
{
    QList<PlannedRecord> plan;
    for (const auto &[id, versions] : records) {
        const MergeAction action = Decide(versions);
        if (action != MergeAction::Nothing)
            plan.append({id, action});
    }
    return plan;
}

} // namespace Sync
