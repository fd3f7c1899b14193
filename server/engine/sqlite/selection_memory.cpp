// selection_memory.cpp: the connection's memory of selections (see the
// header for its invariants).
#include "server/engine/sqlite/selection_memory.h"

#include <sqlite3.h>

#include <cstdlib>

namespace qelhost {
namespace sqlite_backend {

namespace {

// A text that two selections share only when their table, criteria, values
// and order are the same: each part is preceded by its length.
void AppendPart(std::string *key, char kind, const std::string &part)
{
    *key += kind;
    *key += std::to_string(part.size());
    *key += ':';
    *key += part;
}

std::string SelectionKey(const OpenDatabaseState &db)
{
    // The letter before each part keeps types apart: the integer 1 gives "i1:1" and the text 1
    // gives "s1:1". A double is added as its raw bytes, so no rounding can make two different
    // values share a key.
    std::string key;
    AppendPart(&key, 't', db.table);
    AppendPart(&key, 'w', db.where);
    for (const SqlValue &value : db.params) {
        if (const int64_t *i = std::get_if<int64_t>(&value))
            AppendPart(&key, 'i', std::to_string(*i));
        else if (const double *d = std::get_if<double>(&value))
            AppendPart(&key, 'd', std::string(reinterpret_cast<const char *>(d), sizeof *d));
        else
            AppendPart(&key, 's', std::get<std::string>(value));
    }
    for (const OrderTerm &term : db.order)
        AppendPart(&key, term.descending ? 'D' : 'A', term.column);
    return key;
}

} // namespace

FileVersion ReadFileVersion(Connection &connection)
{
    FileVersion version;
    // With autocommit off a transaction is open. The version returned keeps external at -1, so
    // Known() is false and Find hands out no memory.
    if (!sqlite3_get_autocommit(connection.db()))
        return version;
    Statement pragma = connection.Prepare("PRAGMA data_version", nullptr);
    if (!pragma || pragma.Step() != SQLITE_ROW)
        return version;
    version.external = pragma.ColumnInt(0);
    version.internal = sqlite3_total_changes64(connection.db());
    return version;
}

RememberedSelection *SelectionMemory::Find(const FileVersion &version, const OpenDatabaseState &db)
{
    if (!version.Known() || !db.Stored())
        return nullptr;
    // A new version drops the memory of all selections, not just this one. runs_ is left alone,
    // because run lengths do not depend on the version.
    if (version != version_) {
        selections_.clear();
        version_ = version;
    }
    std::string key = SelectionKey(db);
    auto found = selections_.find(key);
    if (found != selections_.end())
        return &found->second;
    // At the limit the whole table is emptied, so the 65th selection starts it afresh. A pointer
    // returned earlier does not survive this clear or the one above.
    if (selections_.size() >= kSelections)
        selections_.clear();
    return &selections_[key];
}

void SelectionMemory::RememberStart(RememberedSelection *selection, int64_t place,
                                    const OpenDatabaseState &db, const Row &row)
{
    // Replacing a place already remembered needs no room. Otherwise the start with the lowest
    // stamp goes; stamps_ only counts up, so that is the one remembered longest ago.
    if (!selection->starts.count(place) && selection->starts.size() >= kStarts) {
        auto oldest = selection->starts.begin();
        for (auto start = selection->starts.begin(); start != selection->starts.end(); ++start)
            if (start->second.stamp < oldest->second.stamp)
                oldest = start;
        selection->starts.erase(oldest);
    }
    // Only what SelectionQuery needs to continue from the record is kept.
    RememberedSelection::Start start{Row(), ++stamps_};
    // values gets a slot for each field, although only the ordering ones are filled, because
    // KeyValue indexes it by field position.
    start.key.id = row.id;
    start.key.values.resize(db.fields.size());
    for (const OrderTerm &term : db.order)
        for (size_t i = 0; i < db.fields.size(); ++i)
            if (db.fields[i].column == term.column)
                start.key.values[i] = row.values[i];
    selection->starts[place] = std::move(start);
}

std::map<int64_t, RememberedSelection::Start>::const_iterator
SelectionMemory::NearestStart(const RememberedSelection &selection, int64_t place)
{
    // With starts at 0, 50 and 100, place 60 finds 100 after it and 50 before it, and 50 is
    // nearer. At 75 the distances tie and the earlier start wins. Past 100 only the one before is
    // left. An empty map returns end() at once.
    auto after = selection.starts.lower_bound(place);
    if (after == selection.starts.begin())
        return after;
    auto before = std::prev(after);
    if (after == selection.starts.end() ||
        std::llabs(place - before->first) <= std::llabs(after->first - place))
        return before;
    return after;
}

size_t SelectionMemory::RunLength(const OpenDatabaseState &db) const
{
    if (!db.Stored() || runs_.empty())
        return 0;
    auto found = runs_.find(SelectionKey(db));
    return found == runs_.end() ? 0 : found->second;
}

void SelectionMemory::RememberRun(const OpenDatabaseState &db, size_t steps)
{
    if (!db.Stored())
        return;
    std::string key = SelectionKey(db);
    // Only a key not yet held can push the table over its limit, so updating a known selection
    // clears nothing.
    if (runs_.size() >= kSelections && !runs_.count(key))
        runs_.clear();
    runs_[std::move(key)] = steps;
}

SelectionMemory &MemoryOf(Connection &connection)
{
    if (!connection.selections)
        connection.selections = std::make_unique<SelectionMemory>();
    // The cast holds only while nothing but a SelectionMemory is ever put in
    // connection.selections.
    return static_cast<SelectionMemory &>(*connection.selections);
}

void EndRun(Connection &connection, OpenDatabaseState *db)
{
    // A run without steps leaves the remembered length standing. The key is built from db as it is
    // now, so this must run before the selection's criteria or order change.
    if (db->runSteps != 0)
        MemoryOf(connection).RememberRun(*db, db->runSteps);
    db->runSteps = 0;
}

} // namespace sqlite_backend
} // namespace qelhost
