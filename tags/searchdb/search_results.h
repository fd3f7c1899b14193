// The second half of the search tag: after a successful search, report the
// result count and the paging in page variables, position the cursor on the
// first record of the page, and write the tag's body once per record.
#ifndef QEL_TAGS_SEARCHDB_SEARCH_RESULTS_H
#define QEL_TAGS_SEARCHDB_SEARCH_RESULTS_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"
#include "tags/searchdb/search_paging.h"

class SearchPrecisionTable;

/// What the first half hands over: the open handle whose selection holds
/// the records found, the database's name as the tag gave it, the paging
/// and the display precisions.
struct SearchResultsInput {
    QelDatabaseHandle handle;
    const QelString &databaseName;
    const SearchPaging &paging;
    const SearchPrecisionTable &precisions;
};

/// Writes the page of records into output. Returns 0 or the status of the
/// failure that stopped it (reported); the records written before a failure
/// stay in output.
uint32_t WriteSearchResults(QelRequest &request, const SearchResultsInput &input,
                            QelString &output);

#endif // QEL_TAGS_SEARCHDB_SEARCH_RESULTS_H
