#include "widgets/Resources.h"

#include <QtGlobal>

static void initScrivelResources()
{
    Q_INIT_RESOURCE(scrivel);
}

void InitResources()
{
    static const bool done = (initScrivelResources(), true);
    Q_UNUSED(done);
}
