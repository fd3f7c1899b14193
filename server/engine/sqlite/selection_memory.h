// selection_memory.h: what a connection remembers of the selections run on
// it, so that a page neither counts nor walks again what an earlier page
// did: a selection's number of records, and the ordering keys of the records
// where recent pages began.
//
// Invariants:
//  1. Everything remembered holds for one version of the file. The version
//     changes with every commit made by any other connection (PRAGMA
//     data_version) and every change made through this one
//     (sqlite3_total_changes64); on a new version everything is forgotten.
//  2. The version is read before what is remembered under it, so a commit
//     that slips in between can only make the memory look older than it is,
//     never newer.
//  3. Inside a transaction nothing is remembered or used: a rollback takes
//     changes back without changing the version.
//  4. A selection is its table, its criteria (the generated condition and
//     its values) and its order; the record ID ends every order, so the
//     places of records in a selection are exact even where values tie.
#ifndef QELHOST_ENGINE_SQLITE_SELECTION_MEMORY_H
#define QELHOST_ENGINE_SQLITE_SELECTION_MEMORY_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "server/engine/sqlite/state.h"

namespace qelhost {
namespace sqlite_backend {

// The file's version now; not Known() inside a transaction or when it could
// not be read.
FileVersion ReadFileVersion(Connection &connection);

// One selection's memory.
struct RememberedSelection {
    struct Start {
        Row key;        // the record's ID and ordering fields (other values left empty)
        uint64_t stamp; // when it was remembered, for forgetting the oldest
    };
    int64_t count = -1;              // records found; -1 not counted yet
    std::map<int64_t, Start> starts; // place in the selection (from 0) -> the record there
};

class SelectionMemory : public Connection::Attachment {
public:
    static constexpr size_t kSelections = 64; // selections remembered at a time
    static constexpr size_t kStarts = 32;     // places remembered per selection

    // The memory of the selection of db at `version` (made when missing);
    // null when the version is not known or db's table is not stored.
    RememberedSelection *Find(const FileVersion &version, const OpenDatabaseState &db);

    // Remembers the record at `place` of a selection.
    void RememberStart(RememberedSelection *selection, int64_t place, const OpenDatabaseState &db,
                       const Row &row);

    // The remembered place nearest to `place`, or starts.end() when none.
    static std::map<int64_t, RememberedSelection::Start>::const_iterator
    NearestStart(const RememberedSelection &selection, int64_t place);

    // How many records on the last run through db's selection read after
    // the record it began at (a listing's page: its records less one, and
    // the step past the last); 0 when none is remembered. A run's length is
    // only a size for the next window, so it outlives versions of the file.
    size_t RunLength(const OpenDatabaseState &db) const;
    void RememberRun(const OpenDatabaseState &db, size_t steps);

private:
    FileVersion version_;
    std::unordered_map<std::string, RememberedSelection> selections_; // by SelectionKey
    uint64_t stamps_ = 0;
    std::unordered_map<std::string, size_t> runs_; // by SelectionKey
};

// The connection's memory, made on first use.
SelectionMemory &MemoryOf(Connection &connection);

// Remembers the run through db's selection that the cursor made since it
// was last placed (its moves to the next record), and starts a new one.
void EndRun(Connection &connection, OpenDatabaseState *db);

} // namespace sqlite_backend
} // namespace qelhost

#endif
