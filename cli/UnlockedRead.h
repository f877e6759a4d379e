#pragma once
// Reading the collection without taking its lock, for the commands that
// read it for a long time beside the window (index, pick): the window's
// saves wait 0 ms for a lock, so a reader that held one would refuse them.
//
// A read goes through a connection of its own opened with SQLite's
// immutable flag (no lock, and no cache carried over from an earlier
// read), between two readings of the file's state (store/SearchIndex.h:
// its header's change counter, which every commit changes, its size and
// its times). A read is sound only when both states are the same and no
// commit was under way before or after it; else what it read may mix two
// states and is read again. A file without such a state (WAL mode, a
// trigger on info...) is not read this way.
#include "store/SearchIndex.h"

#include <QString>

class SqliteDb;

namespace Cli::Unlocked {

// The collection's URI for an unlocked connection.
QString Uri(const QString &collection);
// A commit under way (or one left unfinished): a rollback journal with its
// header beside the collection.
bool CommitUnderWay(const QString &collection);
// Opens an unlocked connection to the collection.
bool Open(SqliteDb &reader, const QString &collection);
// The file's state through READER, in a read of its own; false when the
// file has none.
bool ReadState(SqliteDb &reader, CollectionState *state);
// The file's state through a new unlocked connection.
bool ReadState(const QString &collection, CollectionState *state);

} // namespace Cli::Unlocked
