// Paging of the search tag: the page and size read from the tag, capped by
// the maxResults preference, and the figures derived from them.
#include "tags/searchdb/search_paging.h"

#include "foundation/numeric_text.h"
#include "host/page_services.h"
#include "host/preference_services.h"
#include "tags/searchdb/searchdb_names.h"

uint64_t SearchPaging::RecordsBefore() const
{
    return static_cast<uint64_t>(page - 1) * static_cast<uint64_t>(size);
}

uint32_t SearchPaging::PreviousPage() const
{
    return static_cast<uint32_t>(page - 1);
}

uint32_t SearchPaging::NextPage(uint32_t resultCount) const
{
    const uint64_t through = static_cast<uint64_t>(page) * static_cast<uint64_t>(size);
    return through < resultCount ? static_cast<uint32_t>(page) + 1 : 0;
}

uint32_t SearchPaging::LastPage(uint32_t resultCount) const
{
    const uint32_t perPage = static_cast<uint32_t>(size);
    return resultCount / perPage + (resultCount % perPage != 0 ? 1 : 0);
}

namespace {

// Whether text, read the way TextToNumber reads it (blanks, a sign, digits
// with thousands commas), is a positive number too large for a page or size
// cell. Such a page lies past every selection and such a size asks for more
// than any cap, so neither may wrap round into a small or negative number.
bool IsBeyondCellRange(const QelString &source)
{
    QelString text(source);
    text.TrimWhiteSpace();
    const char *p = text.CString();
    const char *end = p + text.Length();
    if (p < end && *p == '-')
        return false;
    if (p < end && *p == '+')
        ++p;
    uint64_t value = 0;
    for (; p < end; ++p) {
        if (*p == ',')
            continue;
        if (*p < '0' || *p > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > 0x7FFFFFFF)
            return true;
    }
    return false;
}

} // namespace

void ReadSearchPaging(QelRequest &request, SearchPaging &paging)
{
    const QelString none;
    QelString value;

    paging.page = 1;
    if (GetTagParameter(request, QelSearchParameter::page, 0, none, value) && !value.IsEmpty()) {
        if (IsBeyondCellRange(value)) {
            paging.page = 0x7FFFFFFF;
            paging.beyondLast = true;
        } else {
            paging.page = static_cast<int32_t>(TextToNumber(value));
            if (paging.page < 1)
                paging.page = 1;
        }
    }

    paging.size = SearchDefaultPageSize;
    if (!GetTagParameter(request, QelSearchParameter::resultsPerPage, 0, none, value))
        return;
    if (IsBeyondCellRange(value)) {
        paging.size = 0x7FFFFFFF;
    } else if (!value.IsEmpty()) {
        paging.size = static_cast<int32_t>(TextToNumber(value));
        if (paging.size < 1)
            paging.size = SearchDefaultPageSize;
    }
    // The cap applies only to a size the tag asks for. A stored cap that
    // reads as 0 would leave no page at all: the page then holds one record.
    QelString cap;
    GetPreference(request, QelPreferenceName::maxResults, QelPreferenceName::maxResultsDefault,
                  cap);
    uint32_t maximum = TextToNumber(cap);
    if (maximum == 0)
        maximum = 1;
    if (static_cast<uint32_t>(paging.size) > maximum)
        paging.size = static_cast<int32_t>(maximum);
}
