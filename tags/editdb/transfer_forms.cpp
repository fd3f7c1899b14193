// Export and import: the export form (file name, field positions, ordering),
// the import form (file name), and the export and import actions behind
// "Export Now" and "Import Now". Not built yet: each ends the controller's
// chain with EditorStatusNotYetAvailable.
#include "tags/editdb/editor.h"
#include "tags/editdb/screen_frame.h"

uint32_t ShowExportForm(QelRequest &request, QelString &output, QelDatabaseHandle handle)
{
    (void)request;
    (void)output;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t ShowImportForm(QelRequest &request, QelString &output, QelDatabaseHandle handle)
{
    (void)request;
    (void)output;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t ExportAction(QelRequest &request, QelDatabaseHandle handle)
{
    (void)request;
    (void)handle;
    return EditorStatusNotYetAvailable;
}

uint32_t ImportAction(QelRequest &request, QelDatabaseHandle handle)
{
    (void)request;
    (void)handle;
    return EditorStatusNotYetAvailable;
}
