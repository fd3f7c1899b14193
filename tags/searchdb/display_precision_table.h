// SearchPrecisionTable: the decimals to show for number fields, by field.
//
// Filled from the tag's displayPrecision parameters and looked up for every
// number placeholder of every record, so the names are kept sorted (plain
// byte comparison of the lower-cased names) beside a parallel array of
// precisions, and a lookup is a binary search. Lives for one tag call.
#ifndef QEL_TAGS_SEARCHDB_DISPLAY_PRECISION_TABLE_H
#define QEL_TAGS_SEARCHDB_DISPLAY_PRECISION_TABLE_H

#include <stdint.h>

#include "foundation/qel_cell_array.h"
#include "foundation/qel_object.h"
#include "foundation/qel_string.h"
#include "qel/qel.h"

class SearchPrecisionTable : public QelObject {
public:
    SearchPrecisionTable();
    ~SearchPrecisionTable() override;

    SearchPrecisionTable(const SearchPrecisionTable &) = delete;
    SearchPrecisionTable &operator=(const SearchPrecisionTable &) = delete;

    /// Adds name (already trimmed and lower-cased) with its precision at the
    /// place that keeps the names sorted. A name already present keeps its
    /// first precision; the answer is then false.
    bool Add(const QelString &name, uint32_t precision);

    /// Whether name (already lower-cased) is in the table, and its precision.
    bool Find(const QelString &name, uint32_t &precision) const;

    /// Number of entries.
    uint32_t Count() const { return names_.Count(); }
    /// Entry i's name and precision, in sorted order; i must be below Count.
    const QelString &NameAt(uint32_t i) const;
    uint32_t PrecisionAt(uint32_t i) const { return static_cast<uint32_t>(precisions_.Get(i)); }

private:
    /// The first position whose name is not less than name; whether it is equal.
    uint32_t LowerBound(const QelString &name, bool &equal) const;

    QelCellArray names_;      // owned QelString objects, sorted
    QelCellArray precisions_; // precision of the name at the same index
};

/// Reads every displayPrecision parameter ("fieldName,precision") into
/// table; the first occurrence for a field wins. A value that is not two
/// pieces is reported to the host and gives SearchStatusMalformedParameter;
/// otherwise 0.
uint32_t ReadDisplayPrecisions(QelRequest &request, SearchPrecisionTable &table);

#endif // QEL_TAGS_SEARCHDB_DISPLAY_PRECISION_TABLE_H
