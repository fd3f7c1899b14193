// cursor.cpp: the internal backend's searches and cursor moves.
//
// The cursor of a handle keeps no statement open between calls: it remembers
// the ordering key of the current record and asks SQLite for the records
// after (or before) that key, a window at a time, so a move costs what the
// index needs and a deleted current record leaves the cursor in its gap.
//
// A jump to a far page continues from the nearest place the connection
// remembers of the selection (selection_memory.h) when that is nearer than
// the cursor, so paging on, paging back and a reload cost about one page;
// only the first jump to a far place walks to it. Only 'MCSR' needs the
// selection's count: a search prepares its count (so that criteria SQLite
// refuses fail the search) and counts when asked, once per version of the
// file.
#include "server/engine/internal_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "server/engine/criteria.h"
#include "server/engine/csv.h"
#include "server/engine/export_file.h"
#include "server/engine/sqlite/catalog_store.h"
#include "server/engine/sqlite/selection_memory.h"
#include "server/engine/sqlite/state.h"
#include "server/engine/transfer_progress.h"

namespace qelhost {

using namespace sqlite_backend;

namespace {

std::string CountSql(const OpenDatabaseState &db, const std::string &where)
{
    return "SELECT count(*) FROM " + db.table + (where.empty() ? "" : " WHERE " + where);
}

// Runs a selection query; the rows come back in selection order.
// Stops early (and says so in *cut) once the rows hold more than a few
// megabytes, so that long texts never make a window large.
bool FetchRows(Connection &connection, const OpenDatabaseState &db, bool forward, const Row *after,
               int64_t offset, int64_t limit, std::vector<Row> *rows, std::string *error,
               bool *cut = nullptr, bool inclusive = false)
{
    rows->clear();
    if (cut)
        *cut = false;
    size_t bytes = 0;
    if (!db.Stored())
        return true;
    Query query = SelectionQuery(db, forward, after, offset, limit, false, inclusive);
    Statement statement = connection.Prepare(query.sql, error);
    if (!statement)
        return false;
    for (size_t i = 0; i < query.params.size(); ++i)
        statement.Bind(int(i + 1), query.params[i]);
    int rc;
    // Only the window's columns are read; the values of the other fields
    // stay empty in the rows (they are read when asked for).
    const size_t columns = query.fields.size();
    rows->reserve(size_t(std::clamp<int64_t>(limit, 0, int64_t(kLongestWindow) + 1)));
    while ((rc = statement.Step()) == SQLITE_ROW) {
        Row &row = rows->emplace_back();
        row.id = statement.ColumnInt(0);
        row.values.resize(db.fields.size());
        for (size_t c = 0; c < columns; ++c) {
            SqlValue &value = row.values[query.fields[c]];
            value = statement.Column(int(c + 1));
            // (The size of the value read: sqlite3_column_bytes would turn
            // every number into text first.)
            const std::string *text = std::get_if<std::string>(&value);
            bytes += text ? text->size() : sizeof(int64_t);
        }
        if (bytes > (4u << 20)) {
            if (cut)
                *cut = true;
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    if (!forward)
        std::reverse(rows->begin(), rows->end());
    return true;
}

} // namespace

// ---- Searches and movement -----------------------------------------------

uint32_t InternalBackend::ClearSearch(uint32_t handle)
{
    QEL_FIND_OPEN(db, handle);
    EndRun(*connection_, db);
    db->where.clear();
    db->params.clear();
    db->order.clear();
    db->position = OpenDatabaseState::BeforeFirst;
    db->ChangedRecords();
    return 0;
}

uint32_t InternalBackend::Search(uint32_t handle, const std::string &criteria)
{
    QEL_FIND_OPEN(db, handle);
    EndRun(*connection_, db);
    FieldResolver resolve = [db](const std::string &name, CriteriaField *field) {
        int index = db->FieldIndex(name);
        if (index >= 0) {
            field->column = db->fields[size_t(index)].column;
            field->info = db->fields[size_t(index)].info;
            return true;
        }
        if (db->IsVirtualId(name)) {
            field->column = kIdColumn;
            field->info = kIdInfo;
            return true;
        }
        return false;
    };
    ParsedCriteria parsed = ParseCriteria(criteria, resolve, true);
    if (parsed.status != 0)
        return Fail(handle, parsed.status, parsed.error);
    // The count is prepared here, so that a statement SQLite refuses fails
    // the search itself instead of showing later as no records; it runs
    // when the count is asked for.
    if (db->Stored()) {
        std::string error;
        if (!connection_->Prepare(CountSql(*db, parsed.where), &error))
            return Fail(handle, QelStatusFailed, "The search could not be run: " + error);
    }
    db->where = parsed.where;
    db->params = parsed.params;
    db->order = parsed.order;
    db->position = OpenDatabaseState::BeforeFirst;
    db->ChangedRecords();
    return 0;
}

uint32_t InternalBackend::CountSearchResults(uint32_t handle, uint32_t *count)
{
    QEL_FIND_OPEN(db, handle);
    if (!db->Stored()) {
        *count = 0;
        return 0;
    }
    if (db->count < 0) {
        std::string error;
        bool counted;
        if (db->where.empty()) {
            counted = RecordCount(*connection_, *db, &db->count, &error);
        } else {
            // The count of the same selection at the same version is counted once.
            RememberedSelection *memory =
                MemoryOf(*connection_).Find(ReadFileVersion(*connection_), *db);
            if (memory && memory->count >= 0) {
                db->count = memory->count;
                counted = true;
            } else {
                counted = CountRows(*connection_, CountSql(*db, db->where), db->params, &db->count,
                                    &error);
                if (counted && memory)
                    memory->count = db->count;
            }
        }
        if (!counted) {
            db->count = -1;
            return Fail(handle, QelStatusFailed,
                        "The records found could not be counted: " + error);
        }
    }
    *count = CappedCount(db->count);
    return 0;
}

namespace {

// Where a fetch starts: after (or at) a key, in one direction, so many
// records on.
struct FetchStart {
    bool forward = true;        // the direction of the fetch
    const Row *after = nullptr; // the key it starts from; null: an end of the selection
    bool inclusive = false;     // the key's own record counts as the first
    int64_t offset = 0;         // records passed over
};

// The start of a jump to `target` from the nearest remembered place of the
// selection, when one is nearer than `distance`, the cursor's way there.
bool StartFromMemory(const RememberedSelection *memory, int64_t target, int64_t distance,
                     FetchStart *start)
{
    if (!memory || target < 0)
        return false;
    auto nearest = SelectionMemory::NearestStart(*memory, target);
    if (nearest == memory->starts.end() || std::llabs(target - nearest->first) >= distance)
        return false;
    start->after = &nearest->second.key;
    if (target >= nearest->first) {
        start->forward = true;
        start->inclusive = true;
        start->offset = target - nearest->first;
    } else {
        start->forward = false;
        start->inclusive = false;
        start->offset = nearest->first - target - 1;
    }
    return true;
}

// The window a fetch that places the cursor reads forward: the record it
// lands on and the records the last run through the selection read after
// it, or kWindowSize when no run is remembered.
size_t RunWindow(Connection &connection, const OpenDatabaseState &db)
{
    const size_t run = MemoryOf(connection).RunLength(db);
    return run == 0 ? kWindowSize : std::min(run + 1, kLongestWindow);
}

// Moves the cursor by `steps` records (positive forward, negative back) from
// where it is; BeforeFirst and AfterLast count as the places beside the ends.
// Returns 0, or the end status with the cursor where it was; with
// `clearPastEnd` a forward move that runs past the last record leaves no
// current record (a jump does that; a backward one keeps its record).
uint32_t Step(Connection &connection, OpenDatabaseState *db, int64_t steps, bool clearPastEnd,
              std::string *error)
{
    using P = OpenDatabaseState;
    if (steps == 0)
        return db->position == P::OnRecord ? 0 : QelStatusEndOfFile;
    const bool forward = steps > 0;
    const int64_t distance = forward ? steps : -steps;
    // Within the window; a jump forward that would leave fewer records
    // after its target than the last run through the selection read (the
    // page that follows a jump) fetches from the target instead.
    if (db->windowValid && db->position == P::OnRecord) {
        int64_t target = int64_t(db->windowIndex) + steps;
        if (target >= 0 && target < int64_t(db->window.size())) {
            const bool shortAfter = forward && distance > 1 && !db->windowAtEnd &&
                                    MemoryOf(connection).RunLength(*db) != 0 &&
                                    db->window.size() - size_t(target) < RunWindow(connection, *db);
            if (!shortAfter) {
                db->TakeCurrentFromWindow(size_t(target));
                if (db->place >= 0)
                    db->place += steps;
                return 0;
            }
        } else if ((forward && db->windowAtEnd) || (!forward && db->windowAtStart)) {
            if (clearPastEnd && forward)
                db->position = P::AfterLast;
            return forward ? QelStatusEndOfFile : QelStatusBeginOfFile;
        }
    }
    const Row *after = nullptr;
    if (db->position == P::OnRecord || db->position == P::InGap)
        after = &db->current;
    else if ((db->position == P::AfterLast && forward) ||
             (db->position == P::BeforeFirst && !forward))
        return forward ? QelStatusEndOfFile : QelStatusBeginOfFile;
    // The target's place in the selection, where the cursor's is known at
    // the file's version. A step from before the first record reads the
    // version, so that the jump that follows on a page knows its target.
    FileVersion version;
    RememberedSelection *memory = nullptr;
    int64_t target = -1;
    const bool fromStart = db->position == P::BeforeFirst;
    if (fromStart || distance > 1) {
        version = ReadFileVersion(connection);
        if (distance > 1)
            memory = MemoryOf(connection).Find(version, *db);
        if (fromStart)
            target = distance - 1;
        else if (db->position == P::OnRecord && db->place >= 0 && version.Known() &&
                 db->placeAt == version)
            target = db->place + steps;
    } else if (db->position == P::OnRecord && db->place >= 0) {
        target = db->place + steps;
        version = db->placeAt;
    }
    Row key = after ? *after : Row();
    FetchStart start;
    start.forward = forward;
    start.after = after ? &key : nullptr;
    start.offset = distance - 1;
    const bool remembered = StartFromMemory(memory, target, distance, &start);
    std::vector<Row> rows;
    // Fetch the target and the window that follows it in the direction of
    // the fetch; stepping on past the end of a window (a listing reading the
    // selection through) fetches as many records as were read through so
    // far: a page of 100 fetches 32, 32 and 64 records, and a long read
    // doubles its windows up to the longest.
    // A fetch that places the cursor forward fetches what the last run
    // through the selection read (a listing's page and the step past it).
    size_t windowSize = kWindowSize;
    const bool readingOn = db->windowValid && db->position == P::OnRecord && distance == 1;
    if (readingOn)
        windowSize = std::min(std::max(db->readThrough, kWindowSize), kLongestWindow);
    else if (start.forward)
        windowSize = RunWindow(connection, *db);
    bool cut = false;
    if (!FetchRows(connection, *db, start.forward, start.after, start.offset, int64_t(windowSize),
                   &rows, error, &cut, start.inclusive))
        return QelStatusFailed;
    if (rows.empty()) {
        if (clearPastEnd && forward)
            db->position = P::AfterLast;
        return forward ? QelStatusEndOfFile : QelStatusBeginOfFile;
    }
    db->window = std::move(rows);
    db->windowValid = true;
    db->currentTaken = false;
    db->readThrough = (readingOn ? db->readThrough : 0) + db->window.size();
    size_t index = 0;
    if (start.forward) {
        // A window fetched from a remembered place may have records of the
        // selection before it however it was read.
        db->windowAtStart = fromStart && !remembered && distance == 1;
        db->windowAtEnd = !cut && db->window.size() < windowSize;
    } else {
        index = db->window.size() - 1;
        db->windowAtEnd = false;
        db->windowAtStart = !cut && db->window.size() < windowSize;
    }
    db->TakeCurrentFromWindow(index);
    db->position = P::OnRecord;
    db->place = target;
    db->placeAt = version;
    if (memory && target >= 0)
        MemoryOf(connection).RememberStart(memory, target, *db, db->current);
    return 0;
}

} // namespace

uint32_t InternalBackend::MoveToFirstRecord(uint32_t handle)
{
    QEL_FIND_OPEN(db, handle);
    EndRun(*connection_, db);
    // The window is moved into the copy kept for a failure, not copied.
    std::vector<Row> savedWindow = std::move(db->window);
    OpenDatabaseState saved = *db;
    saved.window = std::move(savedWindow);
    db->position = OpenDatabaseState::BeforeFirst;
    db->ForgetWindow();
    db->newRecord = false;
    db->pending.clear();
    std::string error;
    uint32_t status = Step(*connection_, db, 1, false, &error);
    if (status != 0) {
        *db = saved;
        if (status == QelStatusFailed)
            return Fail(handle, status, "The records could not be read: " + error);
        return Fail(handle, QelStatusEndOfFile, "No records were found.");
    }
    return 0;
}

uint32_t InternalBackend::MoveToLastRecord(uint32_t handle)
{
    QEL_FIND_OPEN(db, handle);
    EndRun(*connection_, db);
    // The window is moved into the copy kept for a failure, not copied.
    std::vector<Row> savedWindow = std::move(db->window);
    OpenDatabaseState saved = *db;
    saved.window = std::move(savedWindow);
    db->position = OpenDatabaseState::AfterLast;
    db->ForgetWindow();
    db->newRecord = false;
    db->pending.clear();
    std::string error;
    uint32_t status = Step(*connection_, db, -1, false, &error);
    if (status != 0) {
        *db = saved;
        if (status == QelStatusFailed)
            return Fail(handle, status, "The records could not be read: " + error);
        return Fail(handle, QelStatusBeginOfFile, "No records were found.");
    }
    return 0;
}

uint32_t InternalBackend::MoveToPreviousRecord(uint32_t handle)
{
    QEL_FIND_OPEN(db, handle);
    db->newRecord = false;
    db->pending.clear();
    std::string error;
    uint32_t status = Step(*connection_, db, -1, false, &error);
    if (status == QelStatusFailed)
        return Fail(handle, status, "The records could not be read: " + error);
    if (status != 0)
        return Fail(handle, status, "There is no record before the current one.");
    return 0;
}

uint32_t InternalBackend::MoveToNextRecord(uint32_t handle)
{
    QEL_FIND_OPEN(db, handle);
    ++db->runSteps;
    db->newRecord = false;
    db->pending.clear();
    std::string error;
    uint32_t status = Step(*connection_, db, 1, false, &error);
    if (status == QelStatusFailed)
        return Fail(handle, status, "The records could not be read: " + error);
    if (status != 0)
        return Fail(handle, status, "There is no record after the current one.");
    return 0;
}

uint32_t InternalBackend::JumpRecords(uint32_t handle, int32_t count)
{
    QEL_FIND_OPEN(db, handle);
    EndRun(*connection_, db);
    db->newRecord = false;
    db->pending.clear();
    std::string error;
    uint32_t status = Step(*connection_, db, count, true, &error);
    if (status == QelStatusFailed)
        return Fail(handle, status, "The records could not be read: " + error);
    if (status != 0)
        return Fail(handle, status,
                    count == 0 ? "There is no current record."
                               : "The jump went past the records found.");
    return 0;
}

uint32_t InternalBackend::MoveToRecord(uint32_t handle, const std::string &id)
{
    QEL_FIND_OPEN(db, handle);
    EndRun(*connection_, db);
    std::string column;
    SqlValue value;
    if (!db->Stored() || !ParseId(*db, id, &column, &value))
        return Fail(handle, QelStatusNotFound,
                    "No record with the ID " + id + " is among the records found.");
    OpenDatabaseState probe = *db;
    probe.where =
        db->where.empty() ? column + " = ?" : "(" + db->where + ") AND " + column + " = ?";
    probe.params.push_back(value);
    std::vector<Row> rows;
    std::string error;
    if (!FetchRows(*connection_, probe, true, nullptr, 0, 1, &rows, &error))
        return Fail(handle, QelStatusFailed, "The record could not be read: " + error);
    if (rows.empty())
        return Fail(handle, QelStatusNotFound,
                    "No record with the ID " + id + " is among the records found.");
    db->newRecord = false;
    db->pending.clear();
    db->ForgetWindow();
    db->current = rows[0];
    db->readFor.clear();
    db->position = OpenDatabaseState::OnRecord;
    db->place = -1;
    return 0;
}

} // namespace qelhost
