#pragma once
// What a round would do now: what it would send and bring, and the
// conflicts it would make, worked out from the remote's branch as last
// fetched. Changes neither the collection nor the folder's files.
#include "sync/Round.h"

namespace Sync {

Outcome Status(const QString &dbPath);

// The lines saying what a round would do.
QString StatusText(const Counts &counts);

} // namespace Sync
