// The qelSearchDatabase tag handler. Placeholder: produces nothing yet.
#include "module/tag_handlers.h"

uint32_t HandleSearchDatabaseTag(QelRequest &request, QelString &output)
{
    (void)request;
    (void)output;
    return 0;
}
