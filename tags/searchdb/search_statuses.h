// The search tag's own statuses, beside the host's (qel/qel.h).
#ifndef QEL_TAGS_SEARCHDB_SEARCH_STATUSES_H
#define QEL_TAGS_SEARCHDB_SEARCH_STATUSES_H

#include "qel/qel.h"

enum : uint32_t {
    SearchStatusMissingParameter = QEL_FOURCC('M', 'M', 'R', 'P'),   // databaseName missing
    SearchStatusMalformedParameter = QEL_FOURCC('M', 'I', 'P', 'V'), // displayPrecision malformed
    SearchStatusMalformedPlaceholder = QelStatusMalformed            // placeholder without ";"
};

#endif // QEL_TAGS_SEARCHDB_SEARCH_STATUSES_H
