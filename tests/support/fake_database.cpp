// The host double's fake database system: databases, fields and records
// in memory and the database services served from them (the searches are
// in fake_search.cpp).
#include "tests/support/host_double.h"
#include "tests/support/host_double_internal.h"

#include <algorithm>
#include <functional>
#include <map>

namespace qeltest {

using namespace detail;

// Serves database calls from databases, fields and records held in memory. ServeDatabase takes
// arguments from the raw cells and the call's texts, and hands back results through cells or
// AnswerText with a status, where 0 is success. It dispatches in three stages: system services and
// those that name a database, then services that need no handle, then those that work on an open
// handle. A handle keeps its own selection of record IDs, position, gap flag and pending edits,
// while the records themselves are shared by the handles on one database.
const std::string *FakeRecord::Find(const std::string &field) const
{
    for (const auto &v : values) {
        if (SameIgnoringCase(v.first, field))
            return &v.second;
    }
    return nullptr;
}

// Replaces the value in place when the name matches in any case, so a record built through here
// holds one value per field. The first spelling of the name stays: setting "Name" and then "NAME"
// leaves one entry called "Name".
void FakeRecord::Set(const std::string &field, const std::string &value)
{
    for (auto &v : values) {
        if (SameIgnoringCase(v.first, field)) {
            v.second = value;
            return;
        }
    }
    values.emplace_back(field, value);
}

// Does not look for an existing field of the same name; the QelDbAddField service checks that
// before calling. Adding a field also marks the database as stored, which makes it visible to the
// counting and listing services.
FakeDatabase &FakeDatabase::AddField(const std::string &name, uint32_t info)
{
    fields_.push_back({name, info});
    stored_ = true;
    return *this;
}

uint32_t FakeDatabase::AddRecord(std::initializer_list<std::pair<std::string, std::string>> values)
{
    return AddRecord(std::vector<std::pair<std::string, std::string>>(values));
}

// Puts a record in directly, without the uniqueness check and automatic numbering that the
// QelDbAddRecord service applies. If a field is named twice, the later value wins. Selections of
// handles already open do not gain the record.
uint32_t FakeDatabase::AddRecord(const std::vector<std::pair<std::string, std::string>> &values)
{
    FakeRecord r;
    r.id = nextId_++;
    for (const auto &v : values)
        r.Set(v.first, v.second);
    records_.push_back(std::move(r));
    return records_.back().id;
}

// The pointer refers into the record vector, so it must not be kept across an addition or a
// deletion.
const FakeRecord *FakeDatabase::RecordWithId(uint32_t id) const
{
    for (const FakeRecord &r : records_) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

const FakeField *FakeDatabase::FindField(const std::string &name) const
{
    for (const FakeField &f : fields_) {
        if (SameIgnoringCase(f.name, name))
            return &f;
    }
    return nullptr;
}

// Keeps the text for a later QelDbGetErrorText and passes the status through, so a service can
// fail in one return statement. Services that return a bare status leave the previous text in
// place.
uint32_t HostDouble::DbFail(uint32_t status, const std::string &text)
{
    errorText_ = text;
    return status;
}

// Handle values count from 1, so value 3 is slot 2 and 0 is no handle. Yields null for 0, for a
// value past the end and for a closed handle.
HostDouble::Handle *HostDouble::HandleAt(const RawCall &raw, HostCall &call)
{
    uint32_t v = raw.Cell(1);
    if (v == 0 || v > handles_.size() || !handles_[v - 1]->open)
        return nullptr;
    return handles_[v - 1].get();
}

uint32_t HostDouble::ServeDatabase(const RawCall &raw, HostCall &call)
{
    // A text the call did not supply reads as empty instead of indexing past the end.
    auto text = [&](size_t k) { return k < call.texts.size() ? call.texts[k] : std::string(); };
    auto findDb = [&](const std::string &name) { return FindDatabase(name); };

    switch (raw.service) {
    case QelDbStartSystem:
        connection_ = raw.a[2] ? text(0) : std::string();
        dbRunning_ = true;
        return 0;
    case QelDbStopSystem:
        dbRunning_ = false;
        return 0;
    case QelDbCreateDatabase: {
        FakeDatabase *db = findDb(text(0));
        // An entry can exist without being stored, because opening an unknown name makes one.
        // Creating that name then succeeds and only marks the entry as stored.
        if (db && db->stored_)
            return DbFail(QelStatusNotUnique, "A database named " + text(0) + " already exists.");
        if (!db)
            db = &AddDatabase(text(0));
        db->stored_ = true;
        return 0;
    }
    case QelDbDeleteDatabase: {
        for (auto it = databases_.begin(); it != databases_.end(); ++it) {
            if (SameIgnoringCase((*it)->Name(), text(0)) && (*it)->stored_) {
                // An open handle points straight at its database, so erasing the entry under it
                // would leave that pointer dangling.
                for (const auto &h : handles_) {
                    if (h->open && h->db == it->get())
                        return DbFail(QelStatusInUse, "The database " + text(0) + " is in use.");
                }
                databases_.erase(it);
                return 0;
            }
        }
        return DbFail(QelStatusNotFound, "No database named " + text(0) + ".");
    }
    case QelDbCountDatabases: {
        uint32_t n = 0;
        for (const auto &db : databases_)
            n += db->stored_ ? 1 : 0;
        raw.SetCell(6, n);
        return 0;
    }
    case QelDbGetDatabaseNameAt: {
        // The index counts stored databases only, in step with QelDbCountDatabases. With A stored,
        // B not stored and C stored, index 1 yields C.
        uint32_t index = raw.Cell(6), n = 0;
        for (const auto &db : databases_) {
            if (!db->stored_)
                continue;
            if (n++ == index)
                return AnswerText(raw, call, 2, db->Name());
        }
        return QelStatusNotFound;
    }
    case QelDbOpenDatabase: {
        FakeDatabase *db = findDb(text(0));
        if (!db) {
            db = &AddDatabase(text(0));
            // The new entry stays out of the count and the listing until it is created by name or
            // gains a field or a record through a service.
            db->stored_ = false;
        }
        // One exclusive user, or any number of shared ones.
        const bool exclusive = raw.Cell(6) == QelAccessExclusive;
        for (const auto &other : handles_) {
            if (other->open && other->db == db && (exclusive || other->mode == QelAccessExclusive))
                return DbFail(QelStatusInUse, "The database " + text(0) + " is in use.");
        }
        auto h = std::make_unique<Handle>();
        // The value is taken before the push, so it is the index of the coming slot plus one,
        // which is what HandleAt undoes.
        h->value = static_cast<uint32_t>(handles_.size()) + 1;
        h->db = db;
        h->idField = text(1).empty() ? "QELIDFIELD" : text(1);
        h->mode = raw.Cell(6);
        // A new handle starts with every record selected, in storage order.
        for (const FakeRecord &r : db->records_)
            h->selection.push_back(r.id);
        raw.SetCell(1, h->value);
        handles_.push_back(std::move(h));
        return 0;
    }
    default:
        break;
    }

    // Services that need no handle.
    switch (raw.service) {
    case QelDbGetTypeInfo: {
        static const std::pair<const char *, uint32_t> kTypes[] = {
            {"boolean", FieldInfo(QelTypeBoolean)},
            {"integer", FieldInfo(QelTypeInteger)},
            {"uinteger", FieldInfo(QelTypeUInteger)},
            {"float", FieldInfo(QelTypeFloat)},
            {"number", FieldInfo(QelTypeNumber)},
            {"text", FieldInfo(QelTypeText)},
            {"longtext", FieldInfo(QelTypeLongText)},
            {"counter", FieldInfo(QelTypeUInteger, 0, QelFieldAutoUnique)}};
        for (const auto &t : kTypes) {
            if (SameIgnoringCase(t.first, text(0))) {
                raw.SetCell(6, t.second);
                return 0;
            }
        }
        return DbFail(QelStatusNotFound, "Unknown field type " + text(0) + ".");
    }
    case QelDbGetOdbcCapabilities:
        raw.SetCell(6, odbcSql_);
        return 0;
    case QelDbGetOdbcCursorCapabilities:
        raw.SetCell(6, odbcCursor_);
        return 0;
    case QelDbCountOdbcTypes:
        raw.SetCell(6, static_cast<uint32_t>(odbcTypes_.size()));
        return 0;
    case QelDbGetOdbcTypeAt: {
        // These services take no handle, so cell 1 is free to carry the index or the type key.
        uint32_t index = raw.Cell(1);
        if (index >= odbcTypes_.size())
            return QelStatusNotFound;
        uint32_t status = AnswerText(raw, call, 2, odbcTypes_[index].name);
        if (status == 0)
            raw.SetCell(6, odbcTypes_[index].info);
        return status;
    }
    case QelDbGetOdbcTypeName: {
        uint32_t key = raw.Cell(1);
        for (const FakeField &t : odbcTypes_) {
            // Only the key bits are compared; the other bits of the info word do not matter, and
            // the first type with the key answers.
            if ((t.info & QelFieldOdbcTypeKeyMask) == key) {
                uint32_t status = AnswerText(raw, call, 2, t.name);
                if (status == 0)
                    raw.SetCell(6, t.info);
                return status;
            }
        }
        return QelStatusNotFound;
    }
    // This has to come before the handle check: a failed open leaves the caller with no handle,
    // and a failed check would overwrite the very text being asked for.
    case QelDbGetErrorText:
        return AnswerText(raw, call, 2, errorText_);
    default:
        break;
    }

    Handle *h = HandleAt(raw, call);
    if (!h)
        return DbFail(QelStatusFailed, "Not an open database handle.");
    FakeDatabase &db = *h->db;
    // The selection holds IDs and not pointers, so the record is looked up again on each use. That
    // keeps positions valid when the record vector moves its contents.
    auto current = [&]() -> FakeRecord * {
        if (!h->HasCurrent())
            return nullptr;
        for (FakeRecord &r : db.records_) {
            if (r.id == h->selection[static_cast<size_t>(h->pos)])
                return &r;
        }
        return nullptr;
    };
    // The ID field is virtual unless a declared field bears its name, in which case the declared
    // field wins.
    auto isIdField = [&](const std::string &name) {
        return !db.FindField(name) && SameIgnoringCase(name, h->idField);
    };
    // With a declared ID field the stored text must match exactly, including case, and a record
    // that never set the field is not found. Otherwise the record's own number is compared as
    // text, so "7" finds record 7 but "07" does not.
    auto idOf = [&](const std::string &idText) -> const FakeRecord * {
        const FakeField *real = db.FindField(h->idField);
        for (const FakeRecord &r : db.records_) {
            if (real) {
                const std::string *v = r.Find(real->name);
                if (v && *v == idText)
                    return &r;
            } else if (std::to_string(r.id) == idText) {
                return &r;
            }
        }
        return nullptr;
    };
    // Returns the name of the first unique field whose value another record already has, or an
    // empty string. The record with selfId is skipped, so that an update does not clash with
    // itself. Values are compared as text, so "1" and "01" count as different.
    auto uniqueClash = [&](const FakeRecord &candidate, uint32_t selfId) -> std::string {
        for (const FakeField &f : db.fields_) {
            if (!(f.info & QelFieldUnique))
                continue;
            // A field never set holds its default, which counts as a value.
            const std::string fallback = DefaultText(f.info);
            const std::string *mine = candidate.Find(f.name);
            if (!mine)
                mine = &fallback;
            for (const FakeRecord &other : db.records_) {
                const std::string *theirs = other.Find(f.name);
                if (!theirs)
                    theirs = &fallback;
                if (other.id == selfId)
                    continue;
                bool same = (f.info & QelFieldCaseSensitive) ? *theirs == *mine
                                                             : SameIgnoringCase(*theirs, *mine);
                if (same)
                    return f.name;
            }
        }
        return std::string();
    };

    // A move that lands on a record ends the new record being written.
    auto landed = [&]() {
        h->gap = false;
        h->creating = false;
        h->edits = FakeRecord{};
        return 0u;
    };

    switch (raw.service) {
    case QelDbCloseDatabase:
        // The slot is kept, because erasing it would shift the later handles away from their
        // values.
        h->open = false;
        return 0;
    case QelDbGetDatabaseName:
        return AnswerText(raw, call, 2, db.Name());
    case QelDbCountFields:
        raw.SetCell(6, static_cast<uint32_t>(db.fields_.size()));
        return 0;
    case QelDbGetFieldAt: {
        // Cell 6 is used both ways: the index comes in through it and the field's info word goes
        // out, so the index must be read first.
        uint32_t index = raw.Cell(6);
        if (index >= db.fields_.size())
            return DbFail(QelStatusNotFound, "No field at " + std::to_string(index) + ".");
        uint32_t status = AnswerText(raw, call, 2, db.fields_[index].name);
        if (status == 0)
            raw.SetCell(6, db.fields_[index].info);
        return status;
    }
    case QelDbGetFieldInfo:
        if (const FakeField *f = db.FindField(text(0))) {
            raw.SetCell(6, f->info);
            return 0;
        }
        // The virtual ID field can be described here although QelDbCountFields and QelDbGetFieldAt
        // do not include it.
        if (isIdField(text(0))) {
            raw.SetCell(6, IdField(h->idField).info);
            return 0;
        }
        return DbFail(QelStatusNotFound, text(0));
    case QelDbAddField:
        if (h->mode != QelAccessExclusive)
            return DbFail(QelStatusNotAllowed,
                          "Fields can only be added while the database is open for exclusive use.");
        if (!db.records_.empty())
            return DbFail(QelStatusNotAllowed,
                          "Fields can only be added while the database has no records.");
        if (db.FindField(text(0)))
            return DbFail(QelStatusNotUnique, "A field named " + text(0) + " already exists.");
        db.AddField(text(0), raw.Cell(6));
        return 0;
    case QelDbDeleteField:
        if (h->mode != QelAccessExclusive)
            return DbFail(QelStatusNotAllowed, "Fields can only be deleted while the database is "
                                               "open for exclusive use.");
        if (!db.records_.empty())
            return DbFail(QelStatusNotAllowed,
                          "Fields can only be deleted while the database has no records.");
        for (auto it = db.fields_.begin(); it != db.fields_.end(); ++it) {
            if (SameIgnoringCase(it->name, text(0))) {
                db.fields_.erase(it);
                return 0;
            }
        }
        return DbFail(QelStatusNotFound, text(0));
    case QelDbCountRecords:
        raw.SetCell(6, static_cast<uint32_t>(db.records_.size()));
        return 0;
    case QelDbNewRecord:
        // The position does not change. Until the record is added or a move lands,
        // QelDbUpdateRecord is refused.
        h->creating = true;
        h->edits = FakeRecord{};
        return 0;
    case QelDbAddRecord: {
        if (!h->creating)
            return DbFail(QelStatusFailed, "No new record to add.");
        FakeRecord r = h->edits;
        // Each auto-unique field is given the next of its values: one past
        // the largest the database ever gave or holds.
        std::map<std::string, uint32_t> counters = db.counters_;
        for (const FakeField &f : db.fields_) {
            if (!(f.info & QelFieldAutoUnique))
                continue;
            uint32_t &last = counters[Lower(f.name)];
            for (const FakeRecord &other : db.records_)
                if (const std::string *v = other.Find(f.name))
                    last = std::max(last,
                                    static_cast<uint32_t>(std::strtoul(v->c_str(), nullptr, 10)));
            // This replaces whatever value the edits held for the field, and it must precede the
            // uniqueness check so that the final number is the one tested.
            r.Set(f.name, std::to_string(++last));
        }
        std::string clash = uniqueClash(r, 0);
        if (!clash.empty())
            return DbFail(QelStatusNotUnique, "The value of " + clash + " is already in use.");
        r.id = db.nextId_++;
        db.counters_ = counters;
        db.records_.push_back(r);
        db.stored_ = true;
        h->creating = false;
        h->edits = FakeRecord{};
        // The new record joins the end of this handle's selection and becomes current, even if the
        // selection came from a search it would not match. Selections of other handles are not
        // extended.
        h->selection.push_back(r.id);
        h->pos = static_cast<long>(h->selection.size()) - 1;
        h->gap = false;
        return 0;
    }
    case QelDbUpdateRecord: {
        FakeRecord *r = current();
        if (!r || h->creating)
            return DbFail(QelStatusFailed, "No current record.");
        // The edits are merged into a copy, so a clash leaves the stored record unchanged and the
        // edits still pending. Fields without an edit keep their values.
        FakeRecord changed = *r;
        for (const auto &v : h->edits.values)
            changed.Set(v.first, v.second);
        std::string clash = uniqueClash(changed, r->id);
        if (!clash.empty())
            return DbFail(QelStatusNotUnique, "The value of " + clash + " is already in use.");
        *r = changed;
        h->edits = FakeRecord{};
        return 0;
    }
    case QelDbDeleteRecord: {
        if (raw.Cell(6) != QelValueText)
            Breach(call, "record ID value type is not text");
        const FakeRecord *r = idOf(text(0));
        if (!r)
            return DbFail(QelStatusNotFound, "No record with the ID " + text(0) + ".");
        // The ID is copied out first because the erase below invalidates r, and the selections
        // still have to be searched for it.
        uint32_t id = r->id;
        db.records_.erase(db.records_.begin() + (r - db.records_.data()));
        for (auto &other : handles_) {
            auto it = std::find(other->selection.begin(), other->selection.end(), id);
            if (it == other->selection.end())
                continue;
            long k = static_cast<long>(it - other->selection.begin());
            other->selection.erase(it);
            // When the current record goes, the position stays and the gap flag says that it now
            // names the following record. Take the selection 4, 7, 9 at position 1: deleting 7
            // leaves 4, 9 with a gap at 1, so the next move lands on 9. Deleting 4 instead lowers
            // the position to 0, still on 7.
            if (k == other->pos && !other->gap)
                other->gap = true;
            else if (k < other->pos)
                --other->pos;
        }
        return 0;
    }
    case QelDbDeleteAllRecords:
        // The ID sequence and the counters are not reset, so later records continue the numbering.
        db.records_.clear();
        for (auto &other : handles_) {
            if (other->db == &db) {
                other->selection.clear();
                other->pos = -1;
                other->gap = false;
            }
        }
        return 0;
    case QelDbSetFieldValue:
    case QelDbGetFieldValue:
        return ServeFieldValue(raw, call, *h);
    case QelDbClearSearch:
        // The selection is every record again, with none current.
        h->selection.clear();
        for (const FakeRecord &r : db.records_)
            h->selection.push_back(r.id);
        h->pos = -1;
        h->gap = false;
        return 0;
    case QelDbSearch:
        return SearchIn(*h, text(0));
    case QelDbCountSearchResults:
        raw.SetCell(6, static_cast<uint32_t>(h->selection.size()));
        return 0;
    case QelDbMoveToFirstRecord:
        // An empty selection is reported as the end in the direction of travel, and the error text
        // is not touched.
        if (h->selection.empty())
            return QelStatusEndOfFile;
        h->pos = 0;
        return landed();
    case QelDbMoveToLastRecord:
        if (h->selection.empty())
            return QelStatusBeginOfFile;
        h->pos = static_cast<long>(h->selection.size()) - 1;
        return landed();
    case QelDbMoveToNextRecord: {
        // With a gap the position already names the record after the deleted one, so adding 1
        // would skip it. From -1, before the first record, the move lands on 0. Running off the
        // end changes nothing in the handle.
        long next = h->gap ? h->pos : h->pos + 1;
        if (next < 0)
            next = 0;
        if (next >= static_cast<long>(h->selection.size()))
            return QelStatusEndOfFile;
        h->pos = next;
        return landed();
    }
    case QelDbMoveToPreviousRecord: {
        // No gap handling is needed, since the record before a deleted one is at the position
        // minus 1 either way. After a jump past the end this gives the last record.
        long prev = h->pos - 1;
        if (prev < 0 || prev >= static_cast<long>(h->selection.size()))
            return QelStatusBeginOfFile;
        h->pos = prev;
        return landed();
    }
    case QelDbMoveToRecord: {
        if (raw.Cell(6) != QelValueText)
            Breach(call, "record ID value type is not text");
        const FakeRecord *r = idOf(text(0));
        // The ID is looked up in the whole database, but the record must also be in the selection.
        // A failed move keeps the current record and the edits.
        if (r) {
            auto it = std::find(h->selection.begin(), h->selection.end(), r->id);
            if (it != h->selection.end()) {
                h->pos = static_cast<long>(it - h->selection.begin());
                return landed();
            }
        }
        return DbFail(QelStatusNotFound, "No record with the ID " + text(0) + " in the selection.");
    }
    case QelDbJumpRecords: {
        // The cell is unsigned, so it goes through int32_t first: 0xFFFFFFFF then means one record
        // back, also where long is wider than 32 bits.
        long count = static_cast<long>(static_cast<int32_t>(raw.Cell(6)));
        // After a deletion the base is one lower, so a jump of 1 lands on the following record as
        // QelDbMoveToNextRecord does.
        long base = h->gap ? h->pos - 1 : h->pos;
        long target = base + count;
        // Jumping past the end parks the position just behind the last record, while jumping
        // before the start leaves it alone. With five records at position 3, a jump of 2 stores 5
        // and a previous move then lands on 4.
        if (target >= static_cast<long>(h->selection.size())) {
            h->pos = static_cast<long>(h->selection.size());
            h->gap = false;
            return QelStatusEndOfFile;
        }
        if (target < 0)
            return QelStatusBeginOfFile;
        h->pos = target;
        return landed();
    }
    case QelDbExportRecords: {
        // The request is noted before the answer is chosen, so an export set up to fail is
        // recorded too. Without a prepared answer the count is the size of the selection.
        exports_.push_back({db.Name(), text(0), text(1), h->selection});
        if (exportAnswer_) {
            raw.SetCell(6, exportAnswer_->second);
            return exportAnswer_->first;
        }
        raw.SetCell(6, static_cast<uint32_t>(h->selection.size()));
        return 0;
    }
    case QelDbImportRecords:
        // Only the request is noted and the prepared answer returned; no records are added to the
        // database.
        imports_.push_back(text(0));
        raw.SetCell(6, importAnswer_.second);
        return importAnswer_.first;
    default:
        // An unknown service gets this status only with an open handle; without one the handle
        // check has already failed.
        return QelStatusNotSupported;
    }
}

} // namespace qeltest
