// record_refusals.h: the record writes whose key value was not sent, one
// table for every backend's end-to-end refusal tests.
//
// Each case is the criteria parameters of a deleteRecord or updateRecord tag
// on a database with the fields Title and Year (a record "Emma" of 1815
// among others), the page's target, and the report the page shows in place
// of the tag; no record may change. The backends' tests run every case with
// both modes on their own database.
#ifndef QEL_TESTS_E2E_SUPPORT_RECORD_REFUSALS_H
#define QEL_TESTS_E2E_SUPPORT_RECORD_REFUSALS_H

#include <string>
#include <vector>

#include "tests/e2e/support/page_helpers.h"

namespace qele2e {

struct KeyNotSentCase {
    const char *what;   // for the failure message
    const char *keys;   // the tag's criteria parameters
    const char *target; // the page, with its query
    std::string report; // what the page shows in place of the tag
};

inline std::vector<KeyNotSentCase> KeyNotSentCases()
{
    const std::string notNamed = "The record to change was not named: the ";
    const std::string post = "Make sure the form posts the field that names the record.";
    const std::string variable = "Make sure the page sets the variable that names the record.";
    return {
        {"post argument", "keyFieldName=\"Title\" postArgumentName=\"title\"", "/page.html",
         Rendered(notNamed + "form field &quot;title&quot; was not sent.", post)},
        {"post argument beside another criterion",
         "keyFieldName=\"Year\" fieldValue=\"1815\" keyFieldName=\"Title\" postArgumentName=\"title\"",
         "/page.html", Rendered(notNamed + "form field &quot;title&quot; was not sent.", post)},
        {"path argument", "keyFieldName=\"Title\" pathArgumentName=\"title\"", "/page.html?other=1",
         Rendered(notNamed + "path argument &quot;title&quot; was not sent.",
                  "Make sure the link to the page passes the argument that names the record.")},
        {"page variable", "keyFieldName=\"Title\" pageVariableName=\"chosen\"", "/page.html",
         Rendered(notNamed + "page variable &quot;chosen&quot; is not set.", variable)},
        {"page variable beside another criterion",
         "keyFieldName=\"Title\" pageVariableName=\"chosen\" keyFieldName=\"Year\" fieldValue=\"1815\"",
         "/page.html",
         Rendered(notNamed + "page variable &quot;chosen&quot; is not set.", variable)},
    };
}

// The modes the cases run with.
inline const char *const kKeyedModes[] = {"deleteRecord", "updateRecord"};

} // namespace qele2e

#endif
