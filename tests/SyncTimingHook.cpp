// Linked only into the test build of the program (Scrivel_test): with
// SCRIVEL_TEST_SYNC_TIMING="FIRST,AFTER_SAVE,MINUTE" (milliseconds) the
// background sync rounds start FIRST after the first screen, follow a save
// after AFTER_SAVE, and count MINUTE as one minute of the interval, so a
// test sees a timed round within seconds. The shipped program has no such
// path.
#include "sync/Background.h"

#include <QStringList>

namespace {

const bool installed = [] {
    const QStringList parts = qEnvironmentVariable("SCRIVEL_TEST_SYNC_TIMING").split(u',');
    if (parts.size() != 3)
        return false;
    Sync::Background::Timing t = Sync::Background::CurrentTiming();
    t.firstMs = parts[0].toInt();
    t.afterSaveMs = parts[1].toInt();
    t.minuteMs = std::max(parts[2].toInt(), 1);
    Sync::Background::SetTiming(t);
    return true;
}();

} // namespace
