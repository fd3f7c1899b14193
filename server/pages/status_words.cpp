// status_words.cpp: the table of statuses answered by the host's
// dispatchers and returned by the module's tags.
#include "server/pages/status_words.h"

#include "qel/qel.h"
#include "server/common/text_utilities.h"

namespace qelhost {

namespace {

// Turns a numeric status into words for a notice, followed by its four-character code.
// StatusInWords walks kStatuses from the top and stops at the first equal status. The table is
// constant, so lookups share no changing state and need no order of calls.
struct StatusWords {
    uint32_t status;
    // A clause with no full stop, because StatusInWords puts the code in parentheses after it.
    const char *words;
};

// The first match wins, so a second entry for a status already listed would not be reached.
const StatusWords kStatuses[] = {
    // The host's dispatchers.
    {QelStatusBufferTooSmall, "an answer did not fit the module's buffer"},
    {QelStatusNotFound,
     "something it names was not found (a database, field, record or form argument)"},
    {QelStatusBeginOfFile, "there is no record before the current one"},
    {QelStatusEndOfFile, "there is no record after the current one"},
    {QelStatusNotIndexed, "a field used to search or to order by is not indexed"},
    {QelStatusMalformed, "a search text or a field placeholder is malformed"},
    {QelStatusNotUnique, "a name or value is already in use"},
    {QelStatusNotAllowed,
     "the host refused it (a file name outside the transfer folder, a database that can only "
     "be read, or an access right)"},
    {QelStatusFailed, "the database system failed"},
    {QelStatusInUse, "the database is in use by another visitor; try again in a moment"},
    {QelStatusBadValue, "a value does not fit its field or the file being imported"},
    {QelStatusNotSupported, "the service is not offered by this server"},
    // The module's own.
    {QEL_FOURCC('M', 'I', 'n', 'v'), "a file name is empty"},
    {QEL_FOURCC('M', 'O', 'p', 'F'),
     "the database or file exists, or does not, contrary to what was asked"},
    {QEL_FOURCC('M', 'M', 'R', 'P'), "a required tag parameter is missing"},
    {QEL_FOURCC('M', 'I', 'P', 'V'), "a tag parameter's value is malformed"},
    {QEL_FOURCC('M', 'I', 'R', 'q'), "the database to be modified does not exist"},
    {QelResultRegistrationFailed, "an unexpected error occurred in the module"},
    {QelResultUnhandled, "the module does not handle this request"},
};

} // namespace

std::string StatusInWords(uint32_t status)
{
    // Built before the search because both outcomes end with it: a status that has no entry can
    // still be told by its code.
    const std::string code = "(status " + FourCcText(status) + ")";
    for (const StatusWords &entry : kStatuses)
        if (entry.status == status)
            return std::string(entry.words) + " " + code;
    return "a failure this host does not know " + code;
}

} // namespace qelhost
