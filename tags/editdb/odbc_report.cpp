// The ODBC capability report: what the data source's driver says it can do
// (operations, cursor types and movements, field types). Not built yet: it
// ends the controller's chain with EditorStatusNotYetAvailable.
#include "tags/editdb/editor.h"
#include "tags/editdb/screen_frame.h"

uint32_t ShowOdbcReport(QelRequest &request, QelString &output)
{
    (void)request;
    (void)output;
    return EditorStatusNotYetAvailable;
}
