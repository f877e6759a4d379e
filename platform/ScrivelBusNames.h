#pragma once
// The running program's address on the session bus, shared by the program
// that offers it and the command line that calls it.
namespace ScrivelBusNames {
inline constexpr const char *Service = "io.github.scrivel.Scrivel";
inline constexpr const char *Path = "/io/github/scrivel/Scrivel";
inline constexpr const char *Interface = "io.github.scrivel.Scrivel";
// ShowRecord of a rec that names no record.
inline constexpr const char *NoSuchRecord = "io.github.scrivel.Scrivel.Error.NoSuchRecord";
// Capture with nothing selected or copied.
inline constexpr const char *NothingToCapture = "io.github.scrivel.Scrivel.Error.NothingToCapture";
// Sync whose round failed; the message says why.
inline constexpr const char *SyncFailed = "io.github.scrivel.Scrivel.Error.SyncFailed";
} // namespace ScrivelBusNames
