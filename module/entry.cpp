// The module's one exported function. Placeholder until the dispatch lands.
#include "qel/qel.h"

extern "C" QEL_EXPORT uint32_t QEL_CALL ProcessQelRequest(QelRequest *request)
{
    (void)request;
    return QelResultUnhandled;
}
