// The result list: one page of the selection the search action has just
// made, with a radio button per record (its unique ID) to pick the record to
// view, and paging. Nothing survives between calls, so every posted
// criterion goes back into a hidden field (HTML-encoded) and each page runs
// the search again; this screen then skips to its page of the selection.
#include <stdint.h>

#include "foundation/html_encode.h"
#include "foundation/name_hash.h"
#include "foundation/numeric_text.h"
#include "host/host_services.h"
#include "tags/editdb/editdb_names.h"
#include "tags/editdb/editor.h"
#include "tags/editdb/editor_labels.h"
#include "tags/editdb/field_controls.h"
#include "tags/editdb/screen_frame.h"

namespace {

const uint32_t kMaxPageSize = 100;
const uint32_t kMaxListValues = 512;
const uint32_t kRowsPerYield = 10;
const uint32_t kLargestSkip = 0x7FFFFFFFu;
// Cell texts longer than this are cut to at most kShortenedLength bytes and
// "...".
const uint32_t kLongestCellText = 25;
const uint32_t kShortenedLength = 22;

// Conditions of this screen's buttons.
const uint32_t RowsWritten = NeedsScreenA;    // at least one row on the page
const uint32_t PageAfterFirst = NeedsScreenB; // the page number is above 1
const uint32_t MoreResults = NeedsScreenC;    // results beyond this page

const FrameButton kFirstRow[] = {
    {FrameGreen, QelLabelActionView, NeedsFieldsAndRecords | RowsWritten},
    {FrameBlue, QelLabelActionPrev, NeedsFieldsAndRecords | PageAfterFirst},
    {FrameBlue, QelLabelActionNext, NeedsFieldsAndRecords | MoreResults},
    {FrameGreen, QelLabelActionSearch, NeedsFieldsAndRecords},
    {FrameYellow, QelLabelActionNew, NeedsFields},
};

const FrameButton kSecondRow[] = {
    {FrameRed, QelLabelActionDeleteAllButton, NeedsFieldsAndRecords},
    {FrameOrange, QelLabelActionImport, ShownAlways},
    {FrameOrange, QelLabelActionExport, NeedsFields},
};

// A cell text as shown: a long one cut, never inside a character reference.
QelString Shortened(const QelString &text)
{
    return ShortenedText(text, kLongestCellText, kShortenedLength);
}

// The page the posted action asks for: Next and Prev step from the posted
// page; 0 counts as the first page.
uint32_t RequestedPage(QelRequest &request, uint32_t language)
{
    QelString word;
    GetPostArgument(request, QelEditorArgument::Action, 0,
                    LookupLabel(QelLabelActionShowDatabaseList, language), word);
    QelString pageText;
    GetPostArgument(request, QelEditorArgument::ResultsPage, 0, QelString("1"), pageText);
    uint32_t page = TextToNumber(pageText, 10);

    uint32_t key = NameHash(QelString("EditDB_Action_") + word, 0);
    if (key == LabelKey(QelLabelActionNext)) {
        if (page != 0xFFFFFFFFu)
            ++page;
    } else if (key == LabelKey(QelLabelActionPrev)) {
        if (page != 0)
            --page;
    }
    return page == 0 ? 1 : page;
}

// Every posted value of a repeated argument, each as a hidden field.
void CarryList(QelRequest &request, QelString &output, const QelString &argument)
{
    for (uint32_t i = 0; i < kMaxListValues; ++i) {
        QelString value;
        if (!GetPostArgument(request, argument, i, QelString(), value))
            break;
        AppendEncodedHiddenField(output, argument, value);
    }
}

void CarryFirstValue(QelRequest &request, QelString &output, const QelString &argument)
{
    QelString value;
    if (GetPostArgument(request, argument, 0, QelString(), value))
        AppendEncodedHiddenField(output, argument, value);
}

// The criteria, so that Next and Prev post them again.
void CarryCriteria(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                   uint32_t fieldCount)
{
    namespace args = QelEditorArgument;
    if (AdvancedSearchIsOn(request))
        CarryFirstValue(request, output, args::SearchString);
    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString name;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, name, info) == 0)
            CarryFirstValue(request, output, name);
    }
    CarryFirstValue(request, output, args::OrderField1);
    CarryFirstValue(request, output, args::OrderField2);
    CarryFirstValue(request, output, args::OrderField3);
    CarryList(request, output, args::Desc);
    CarryList(request, output, args::Not);
}

void AppendCell(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                const QelString &field, uint32_t typeCode)
{
    QelValueForm kind = ValueFormOfCode(typeCode);
    switch (kind) {
    case QelValueForm::Boolean:
        output.Append("<td align=\"center\">");
        output.Append(GetFieldValueBoolean(request, handle, field) ? "True" : "False");
        output.Append("</td>");
        break;
    case QelValueForm::Signed:
    case QelValueForm::Unsigned:
    case QelValueForm::Floating:
        output.Append("<td align=\"center\">");
        output.Append(GetFieldValueAsText(request, handle, field, kind));
        output.Append("</td>");
        break;
    case QelValueForm::Number:
        output.Append("<td align=\"center\">");
        output.Append("&nbsp;");
        output.Append(Shortened(GetFieldValueAsText(request, handle, field, kind)));
        output.Append("</td>");
        break;
    case QelValueForm::Text:
    case QelValueForm::LongText:
        // Encoded first, then shortened before any reference that would
        // cross the bound, so the cell never shows half an entity.
        output.Append("<td align=\"left\">");
        output.Append("&nbsp;");
        output.Append(Shortened(HtmlEncode(GetFieldValueAsText(request, handle, field, kind))));
        output.Append("</td>");
        break;
    default:
        break; // no cell at all
    }
}

uint32_t AppendRow(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                   uint32_t fieldCount, const QelString &recordIdFieldName,
                   const QelString &databaseName)
{
    output.Append("\r\n<tr><td align=\"center\"><input type=\"radio\" name=\"");
    output.Append(QelEditorArgument::RecordID);
    output.Append("\" value=\"");
    uint32_t status = AppendRecordId(request, output, handle, recordIdFieldName, databaseName);
    if (status != 0)
        return status;
    output.Append("\"></td>");
    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString name;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, name, info) == 0)
            AppendCell(request, output, handle, name, TypeCodeOf(info));
    }
    output.Append("</tr>");
    return 0;
}

} // namespace

uint32_t ShowResultList(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                        const QelString &recordIdFieldName)
{
    namespace args = QelEditorArgument;
    uint32_t language = GetLanguage(request);
    QelString databaseName = GetDatabaseName(request, handle);
    uint32_t fieldCount = CountFields(request, handle);
    uint32_t recordCount = CountRecords(request, handle);
    uint32_t resultCount = CountSearchResults(request, handle);
    QelString headerColor = ReadHeaderColor(request);

    uint32_t page = RequestedPage(request, language);
    QelString pageSizeText;
    GetPostArgument(request, args::ResultsPerPage, 0, QelString("25"), pageSizeText);
    uint32_t pageSize = TextToNumber(pageSizeText, 10);
    if (pageSize > kMaxPageSize) {
        pageSize = kMaxPageSize;
        pageSizeText = "100";
    }
    // Page figures are worked out in 64 bits, so that a page number far past
    // the end can never wrap around to a page that shows other records.
    uint64_t pageStart = static_cast<uint64_t>(page - 1) * pageSize; // records before this page
    uint64_t pageEnd = static_cast<uint64_t>(page) * pageSize;

    AppendTitleBlock(output, kRecordsTitle, databaseName, kTitleEndColon, recordCount);
    OpenBody(output);
    OpenForm(request, output);

    uint32_t rows = 0;
    if (fieldCount != 0 && recordCount != 0) {
        CarryCriteria(request, output, handle, fieldCount);
        AppendHiddenField(output, args::ResultsPage, UnsignedToText(page, 10, 1));
        AppendHiddenField(output, args::ResultsPerPage, HtmlEncode(pageSizeText));

        if (MoveToFirstRecord(request, handle) != 0) {
            output.Append("\r\n\r\n<p><strong>No records found.</strong>");
        } else {
            output.Append("\r\n\r\n<p><strong>");
            if (resultCount != 0) {
                output.Append("Showing ");
                output.Append(CountToText(pageStart + 1));
                output.Append(" - ");
                output.Append(CountToText(resultCount > pageEnd ? pageEnd : resultCount));
                output.Append(" of ");
                output.Append(UnsignedToText(resultCount, 10, 1));
                output.Append(" results matching your search.\r\n<br>");
            }
            output.Append("Select the record you wish to view:</strong>");

            output.Append("\r\n<dl><dd><table border>");
            output.Append("\r\n<tr bgcolor=\"");
            output.Append(headerColor);
            output.Append("\" align=\"center\"><th>&nbsp;</th>");
            for (uint32_t i = 0; i < fieldCount; ++i) {
                QelString name;
                uint32_t info = 0;
                if (GetFieldAt(request, handle, i, name, info) != 0)
                    continue;
                output.Append("<th>");
                output.Append(HtmlEncode(name));
                output.Append("</th>");
            }
            output.Append("</tr>");

            if (page > 1) {
                // A page that starts beyond any selection's size is asked
                // for with the largest skip every host reads as positive, so
                // it still lands past the end instead of wrapping around.
                uint32_t skip =
                    pageStart > kLargestSkip ? kLargestSkip : static_cast<uint32_t>(pageStart);
                uint32_t status = JumpRecords(request, handle, skip);
                if (status != 0)
                    return status;
            }
            while (rows < pageSize) {
                if (rows % kRowsPerYield == 0)
                    YieldToHost(request);
                const uint32_t rowStart = output.Length();
                uint32_t status =
                    AppendRow(request, output, handle, fieldCount, recordIdFieldName, databaseName);
                if (status != 0) {
                    // The row stopped inside its radio button's value; it
                    // goes, and the table, form and body are closed, so the
                    // report the host puts after the tag stands outside them.
                    output = output.Substring(0, rowStart);
                    output.Append("\r\n</table></dl>");
                    CloseForm(output);
                    CloseBody(output);
                    return status;
                }
                ++rows;
                if (MoveToNextRecord(request, handle) != 0)
                    break;
            }
            output.Append("\r\n</table></dl>");
        }
    }
    AppendHiddenField(output, args::Name, HtmlEncode(databaseName));

    uint32_t holding = CountConditions(fieldCount, recordCount);
    if (rows != 0)
        holding |= RowsWritten;
    if (page > 1)
        holding |= PageAfterFirst;
    if (resultCount > pageEnd)
        holding |= MoreResults;
    AppendButtonRow(output, kFirstRow, holding, language);
    AppendButtonRow(output, kSecondRow, holding, language);
    CloseForm(output);
    CloseBody(output);
    return 0;
}
