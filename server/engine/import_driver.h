// import_driver.h: the reading of an import file into a database, the same
// for every database backend.
//
// The driver does what every import does: the rule on defining fields, the
// checks of the header row, the matching of its columns to fields, the
// reading of the records with their line numbers, the progress and the
// count, and the rolling back of whatever failed. A backend gives it an
// ImportSink, which knows the fields and how records are stored there.
#ifndef QELHOST_ENGINE_IMPORT_DRIVER_H
#define QELHOST_ENGINE_IMPORT_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/engine/import_file.h"

namespace qelhost {

// What an import writes into. Each call that can fail returns 0 or a status
// with *why, the whole text of the failure. The driver calls them in this
// order: Survey (only when the import defines the fields), Begin,
// DefineFields (idem), FieldIndex, Prepare, AddRow for each record, Commit;
// RollBack after any failure once Begin has succeeded.
class ImportSink {
public:
    virtual ~ImportSink() = default;

    // The database's name, for the texts.
    virtual const std::string &DatabaseName() const = 0;
    // Whether the database has no fields yet, so that the import defines
    // them from its header row.
    virtual bool DefinesFields() const = 0;
    // Whether the database is open for exclusive use.
    virtual bool Exclusive() const = 0;
    // Whether a header column is the record ID that is not stored, passed
    // over by the import.
    virtual bool PassesOver(const std::string &column) const = 0;
    // Why a header column cannot name a new field ("" when it can).
    virtual std::string CheckNewField(const std::string &name) const = 0;
    // The field a header column names, -1 for none.
    virtual int FieldIndex(const std::string &name) const = 0;

    // Sees a record of the first pass over an import that defines the
    // fields, to learn their shape.
    virtual void Survey(const std::vector<std::string> &values) = 0;
    // Whether a malformed file ends the import after that first pass
    // (otherwise the second pass reports it where it stands).
    virtual bool StopsAtSurveyError() const = 0;
    // Starts the transaction (nothing to roll back when it fails).
    virtual uint32_t Begin(const std::vector<std::string> &header, std::string *why) = 0;
    // Defines the fields the header names.
    virtual uint32_t DefineFields(const std::vector<std::string> &header, std::string *why) = 0;
    // Gets ready to store records whose columns go to target's fields (-1:
    // passed over).
    virtual uint32_t Prepare(const std::vector<int> &target, std::string *why) = 0;
    // Takes the record of line (values as many as the header's columns, for
    // the sink to move from); *stored is the records now stored in the
    // database, this one or others held back before it.
    virtual uint32_t AddRow(std::vector<std::string> &values, size_t line, uint32_t *stored,
                            std::string *why) = 0;
    // Stores what is held back and commits; *stored as for AddRow.
    virtual uint32_t Commit(uint32_t *stored, std::string *why) = 0;
    // Undoes the import since Begin.
    virtual void RollBack() = 0;
};

// The field a column of an import's header names. Spreadsheets' headers
// often hold spaces ("Contact Phone Number") where field names cannot: a
// name stands for the field with "_" in place of each run of spaces inside
// it; spaces around it (after "; " separators) are not part of it. (A data
// source's column whose name holds spaces is matched as it is.)
std::string HeaderFieldName(const std::string &column);

// "Line 7: ", or for the records of lines 7 to 9 "Lines 7 to 9: ": the start
// of the text of a failure of the records from line first on.
std::string LinesText(size_t first, size_t count = 1);

// Reads import (opened) into sink: 0 and *count the records stored, or the
// status and *why.
uint32_t RunImport(ImportFile &import, ImportSink &sink, uint32_t *count, std::string *why);

} // namespace qelhost

#endif
