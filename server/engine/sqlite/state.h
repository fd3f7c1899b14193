// state.h: what the internal backend's files share: the names of the id
// column and field, a field's definition, a row, the state of an open
// database (its fields, its selection and its cursor), the queries over a
// selection, and record IDs.
//
// Each database is one table named after its catalog id (qel_db_N) whose
// columns are named after field ids (fN); the catalog tables qel_databases
// and qel_fields hold the names people give. No name or value from a caller
// is ever spliced into SQL: names are looked up in the catalog, values bound.
#ifndef QELHOST_ENGINE_SQLITE_STATE_H
#define QELHOST_ENGINE_SQLITE_STATE_H

#include "server/engine/internal_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "server/engine/criteria.h"
#include "server/engine/csv.h"
#include "server/engine/export_file.h"
#include "server/engine/transfer_progress.h"

namespace qelhost {
namespace sqlite_backend {

constexpr const char *kIdColumn = "qel_id";
constexpr const char *kDefaultIdName = "QELIDFIELD";
constexpr uint32_t kIdInfo = (uint32_t(QelTypeUInteger) << QelFieldTypeShift) | QelFieldAutoUnique |
                             QelFieldIndexed | QelFieldUnique;
constexpr size_t kWindowSize = 32;     // records fetched at a time by the cursor
constexpr size_t kLongestWindow = 256; // the most, when the cursor reads on
constexpr size_t kEagerFields = 32;    // databases with more fields read only the fields asked for
const char *const kNoOdbc = "ODBC data sources are not available on this server.";

struct FieldDef {
    int64_t id = 0;     // catalog id
    std::string name;   // as given when added
    uint32_t info = 0;  // normalized info word
    std::string column; // generated column name
};

struct Row {
    int64_t id = 0;               // the record's row id
    std::vector<SqlValue> values; // one per field, in field order
};

inline std::string ColumnDeclaration(uint32_t info)
{
    switch (TypeCode(info)) {
    case QelTypeFloat:
        return "REAL NOT NULL DEFAULT 0.0";
    case QelTypeNumber:
        return "TEXT NOT NULL DEFAULT '0' COLLATE qel_decimal";
    case QelTypeText:
    case QelTypeLongText:
        return (info & QelFieldCaseSensitive) ? "TEXT NOT NULL DEFAULT '' COLLATE BINARY"
                                              : "TEXT NOT NULL DEFAULT '' COLLATE NOCASE";
    default:
        return "INTEGER NOT NULL DEFAULT 0";
    }
}

inline bool IsIndexedInfo(uint32_t info)
{
    return (info & (QelFieldIndexed | QelFieldUnique)) != 0;
}

// Field names compare without regard to case (ASCII letters, as ToLowerAscii):
// the name table hashes and compares folded bytes, so a lookup folds nothing
// into a new string. Pages look a name up for every placeholder of every
// record, so the hash reads at most 16 bytes (the first and last 8), each
// with bit 0x20 set: names that differ only in case hash alike, and the
// equality decides.
struct FoldedHash {
    size_t operator()(const std::string &text) const
    {
        uint64_t head = 0, tail = 0;
        const size_t n = text.size();
        std::memcpy(&head, text.data(), std::min<size_t>(n, 8));
        if (n > 8)
            std::memcpy(&tail, text.data() + n - std::min<size_t>(n - 8, 8),
                        std::min<size_t>(n - 8, 8));
        const uint64_t caseBits = 0x2020202020202020ull;
        uint64_t hash = ((head | caseBits) * 0x9E3779B97F4A7C15ull) ^
                        ((tail | caseBits) + n) * 0xC2B2AE3D27D4EB4Full;
        return size_t(hash ^ (hash >> 29));
    }
};

struct FoldedEqual {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return EqualsIgnoreCase(a, b);
    }
};

// The name table of a database's fields.
struct FieldTable {
    std::unordered_map<std::string, int, FoldedHash, FoldedEqual> names; // field name -> index
    size_t size = 0;    // the number of fields it was made for
    std::string idName; // the name of the ID field it was made for
    int idIndex = -1;   // the field of that name, or -1 for the row id
};

// A version of the site's file (see selection_memory.h).
struct FileVersion {
    int64_t external = -1; // PRAGMA data_version: commits of other connections
    int64_t internal = -1; // sqlite3_total_changes64: changes made through this one

    bool Known() const { return external >= 0; }
    bool operator==(const FileVersion &other) const
    {
        return external == other.external && internal == other.internal;
    }
    bool operator!=(const FileVersion &other) const { return !(*this == other); }
};

// Long texts are not read with the window of records around the cursor
// (see ReadWithWindow).
inline bool ReadWithWindowInfo(uint32_t info)
{
    return TypeCode(info) != QelTypeLongText;
}

} // namespace sqlite_backend

using namespace sqlite_backend;

struct OpenDatabaseState {
    enum Position {
        BeforeFirst,
        OnRecord,
        InGap,
        AfterLast
    };

    std::string name;    // as stored, or as opened while not stored
    std::string lockKey; // folded name
    std::string idName;  // name of the unique-ID field
    uint32_t mode = QelAccessShared;
    int64_t dbId = 0;  // catalog id; 0 while the database is not stored
    std::string table; // generated table name; "" while not stored
    std::vector<FieldDef> fields;
    std::string error; // last error text of the handle

    // Selection.
    std::string where;
    std::vector<SqlValue> params;
    std::vector<OrderTerm> order;
    int64_t count = -1; // cached number of records found; -1 unknown

    // Cursor.
    Position position = BeforeFirst;
    Row current;             // the current record, or the key of the gap
    std::vector<Row> window; // records around the current one, in order
    size_t windowIndex = 0;  // the current record's place in the window
    bool windowValid = false;
    // The current record was moved out of window[windowIndex] (which holds
    // nothing meanwhile) rather than copied: a listing moves once per
    // record, and a record of a wide database holds a value per field.
    bool currentTaken = false;
    size_t readThrough = 0;     // records of the windows read one after the other so far
    size_t runSteps = 0;        // moves to the next record since the cursor was last placed
    bool windowAtStart = false; // nothing of the selection lies before the window
    bool windowAtEnd = false;   // nothing lies after it
    int64_t place = -1;         // the current record's place in the selection (from 0); -1 unknown
    FileVersion placeAt;        // the version of the file that place holds for

    // Fields of a wide database (more than kEagerFields) asked for since the
    // handle opened: only these and the ordering fields are read with the
    // window, each read for the whole window when it is first asked for.
    std::vector<char> asked;

    // Per field not read with the window: the record whose value the current
    // record holds (0: none). Cleared whenever the current record is taken
    // from the window or a fetch.
    std::vector<int64_t> readFor;

    // Record being written.
    bool newRecord = false;
    std::map<size_t, SqlValue> pending; // field index -> value set since MRCr or the last store

    std::shared_ptr<const FieldTable> fieldTable;

private:
    struct RecentName {
        std::string name;
        int index = -1;
    };
    mutable std::array<RecentName, 8> recent_; // see FieldIndex
    // Byte equality of two names, in line: field names are a few bytes, and
    // the recent names are compared on every value call.
    static bool SameName(const std::string &a, const std::string &b)
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        const char *p = a.data(), *q = b.data();
        for (size_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }
    mutable size_t recentUsed_ = 0, recentLast_ = 0;
    mutable std::shared_ptr<const FieldTable> recentTable_;

public:
    bool Stored() const { return dbId != 0; }
    const std::vector<FieldDef> &Fields() const { return fields; }

    // Every change of `fields` is followed by FieldsChanged(), which rebuilds
    // the name table that FieldIndex looks names up in. The table is shared
    // by copies of the state (the cursor moves save and restore it whole).
    void FieldsChanged()
    {
        auto table = std::make_shared<FieldTable>();
        for (size_t i = 0; i < fields.size(); ++i)
            table->names.emplace(fields[i].name, int(i));
        table->size = fields.size();
        table->idName = idName;
        auto id = table->names.find(idName);
        table->idIndex = id == table->names.end() ? -1 : id->second;
        fieldTable = std::move(table);
        asked.clear();
    }
    const FieldTable &Table() const
    {
        if (!fieldTable || fieldTable->size != fields.size())
            const_cast<OpenDatabaseState *>(this)->FieldsChanged();
        return *fieldTable;
    }
    int FieldIndex(const std::string &fieldName) const
    {
        const FieldTable &table = Table();
        // A page asks for the same few names, record after record, in the
        // same order (the field's type, then its value): the names asked
        // for last are kept, and the search starts at the last one found.
        if (recentTable_ != fieldTable) {
            recentTable_ = fieldTable; // held, so that its address is not reused
            recentUsed_ = 0;
        }
        for (size_t k = 0, e = recentLast_; k < recentUsed_;
             ++k, e = e + 1 < recentUsed_ ? e + 1 : 0) {
            if (SameName(recent_[e].name, fieldName)) {
                recentLast_ = e;
                return recent_[e].index;
            }
        }
        auto found = table.names.find(fieldName);
        const int index = found == table.names.end() ? -1 : found->second;
        const size_t e =
            recentUsed_ < recent_.size() ? recentUsed_++ : (recentLast_ + 1) % recent_.size();
        recent_[e] = {fieldName, index};
        recentLast_ = e;
        return index;
    }
    // The ID field: a real field of the ID's name, else the row id (-1).
    int IdFieldIndex() const { return Table().idIndex; }
    bool IsVirtualId(const std::string &fieldName) const
    {
        return IdFieldIndex() < 0 && FoldedEqual()(fieldName, idName);
    }
    void ForgetWindow()
    {
        windowValid = false;
        currentTaken = false;
        window.clear();
    }
    // Makes window[index] the current record, giving the one before back to
    // its place first. Values read for the current record only (long texts)
    // are not given back, so the window never holds them.
    void TakeCurrentFromWindow(size_t index)
    {
        if (currentTaken && windowIndex < window.size()) {
            for (size_t i = 0; i < readFor.size() && i < current.values.size(); ++i)
                if (readFor[i] != 0 && !ReadWithWindowInfo(fields[i].info))
                    current.values[i] = std::string();
            std::swap(window[windowIndex], current);
        }
        windowIndex = index;
        current = std::move(window[index]);
        window[index] = Row();
        currentTaken = true;
        readFor.clear();
    }
    void ChangedRecords()
    {
        ForgetWindow();
        count = -1;
        place = -1;
    }
};

namespace sqlite_backend {

// Builds SELECT statements over a handle's selection.
struct Query {
    std::string sql;
    std::vector<SqlValue> params;
    std::vector<size_t> fields; // the field of each column after the ID, in order
};

// Long texts are not read with the window of records around the cursor
// (their NULL keeps the columns' places): each is read from the current
// record when asked for, so a listing that shows none never reads them.
inline bool ReadWithWindow(const FieldDef &field)
{
    return ReadWithWindowInfo(field.info);
}

// Whether the window holds field i (see OpenDatabaseState::asked).
inline bool InWindow(const OpenDatabaseState &db, size_t i)
{
    const FieldDef &field = db.fields[i];
    if (!ReadWithWindow(field))
        return false;
    if (db.fields.size() <= kEagerFields || (i < db.asked.size() && db.asked[i]))
        return true;
    for (const OrderTerm &term : db.order)
        if (term.column == field.column)
            return true;
    return false;
}

// The ID column, then every field's column (allColumns), or only those the
// window holds; *read gets the fields of the columns after the ID, in order.
inline std::string SelectList(const OpenDatabaseState &db, bool allColumns,
                              std::vector<size_t> *read)
{
    std::string list = kIdColumn;
    read->clear();
    for (size_t i = 0; i < db.fields.size(); ++i) {
        if (!allColumns && !InWindow(db, i))
            continue;
        list += ", ";
        list += db.fields[i].column;
        read->push_back(i);
    }
    return list;
}

// Reads field i, not in the window so far, for the current record and every
// record of the window, and keeps it in the window from now on; false with
// an empty *error when the current record no longer exists.
inline bool ReadIntoWindow(Connection &connection, OpenDatabaseState *db, size_t i,
                           std::string *error)
{
    db->asked.resize(db->fields.size(), 0);
    db->asked[i] = 1;
    // (The window's place of the current record holds nothing while the
    // record is current: it is skipped.)
    auto hollow = [db](size_t w) { return db->currentTaken && w == db->windowIndex; };
    std::string ids = "[" + std::to_string(db->current.id);
    if (db->windowValid)
        for (size_t w = 0; w < db->window.size(); ++w)
            if (!hollow(w))
                ids += "," + std::to_string(db->window[w].id);
    ids += "]";
    Statement read = connection.Prepare(
        "SELECT " + std::string(kIdColumn) + ", " + db->fields[i].column + " FROM " + db->table +
            " WHERE " + kIdColumn + " IN (SELECT value FROM json_each(?))",
        error);
    if (!read)
        return false;
    read.Bind(1, ids);
    std::unordered_map<int64_t, SqlValue> values;
    int rc;
    while ((rc = read.Step()) == SQLITE_ROW)
        values[read.ColumnInt(0)] = read.Column(1);
    if (rc != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    auto fill = [&](Row &row) {
        auto found = values.find(row.id);
        if (found == values.end())
            return false;
        row.values[i] = found->second;
        return true;
    };
    if (db->windowValid)
        for (size_t w = 0; w < db->window.size(); ++w)
            if (!hollow(w))
                fill(db->window[w]);
    return fill(db->current);
}

inline SqlValue KeyValue(const OpenDatabaseState &db, const Row &row, const std::string &column)
{
    if (column == kIdColumn)
        return row.id;
    for (size_t i = 0; i < db.fields.size(); ++i)
        if (db.fields[i].column == column)
            return row.values[i];
    return int64_t(0);
}

// The records of the selection after (forward) or before the key of row
// `after`, in the direction of travel; with `inclusive`, the record of that
// key as well.
inline Query SelectionQuery(const OpenDatabaseState &db, bool forward, const Row *after,
                            int64_t offset, int64_t limit, bool allColumns = false,
                            bool inclusive = false)
{
    Query query;
    query.sql = "SELECT " + SelectList(db, allColumns, &query.fields) + " FROM " + db.table;
    std::vector<std::string> conditions;
    query.params = db.params;
    if (!db.where.empty())
        conditions.push_back("(" + db.where + ")");
    struct Term {
        std::string column;
        bool ascending; // in the direction of travel
    };
    std::vector<Term> terms;
    for (const OrderTerm &term : db.order)
        terms.push_back({term.column, term.descending != forward});
    terms.push_back({kIdColumn, forward});
    if (after) {
        std::vector<SqlValue> keys;
        for (const Term &term : terms)
            keys.push_back(KeyValue(db, *after, term.column));
        if (terms.size() > 1) {
            // A range on the leading key lets SQLite start inside its index.
            conditions.push_back(terms[0].column + (terms[0].ascending ? " >= ?" : " <= ?"));
            query.params.push_back(keys[0]);
        }
        std::string disjunction;
        for (size_t i = 0; i < terms.size(); ++i) {
            std::string part;
            for (size_t j = 0; j < i; ++j) {
                part += terms[j].column + " = ? AND ";
                query.params.push_back(keys[j]);
            }
            const bool last = i + 1 == terms.size();
            part += terms[i].column + (terms[i].ascending ? (inclusive && last ? " >= ?" : " > ?")
                                                          : (inclusive && last ? " <= ?" : " < ?"));
            query.params.push_back(keys[i]);
            disjunction += (i ? " OR (" : "(") + part + ")";
        }
        conditions.push_back("(" + disjunction + ")");
    }
    for (size_t i = 0; i < conditions.size(); ++i)
        query.sql += (i ? " AND " : " WHERE ") + conditions[i];
    query.sql += " ORDER BY ";
    for (size_t i = 0; i < terms.size(); ++i)
        query.sql += (i ? ", " : "") + terms[i].column + (terms[i].ascending ? "" : " DESC");
    query.sql += " LIMIT ? OFFSET ?";
    query.params.push_back(limit);
    query.params.push_back(offset);
    return query;
}

// Parses a record ID given as text into the value the ID field holds.
inline bool ParseId(const OpenDatabaseState &db, const std::string &id, std::string *column,
                    SqlValue *value)
{
    int index = db.IdFieldIndex();
    FormValue form;
    form.text = id;
    if (index >= 0) {
        const FieldDef &field = db.fields[size_t(index)];
        *column = field.column;
        return ToStored(form, field.info, field.name, value).empty();
    }
    *column = kIdColumn;
    std::string text = id;
    size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
    if (b == std::string::npos)
        return false;
    text = text.substr(b, e - b + 1);
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = int64_t(std::stoll(text));
    return true;
}

} // namespace sqlite_backend
} // namespace qelhost

#endif
