#pragma once
#include <cstdint>

// The one process-wide state record, zero-filled at load.
struct G_STRUCT_tag {
    bool bExit;             // exit requested from the tray menu
    bool AutoStart;         // the auto-start setting
    std::int32_t iLang;     // default language class of a new record (1..8)
    std::int32_t iPlatform; // default platform class of a new record (1..10)
};

extern G_STRUCT_tag G_STRUCT;
