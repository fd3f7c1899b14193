// bridge_test_module.cpp: a Windows module that misbehaves on purpose, for
// the tests of the bridge's failure handling.
//
//   <bridgeAlive>  writes "alive <process id>" (and prints to standard
//                  output, which must not reach the host's stream)
//   <bridgeDie>    ends its process in the middle of the call
//   <bridgeHang>   never returns
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "qel/qel.h"

namespace {

uint32_t Service(QelRequest *r, uint32_t code, QelArg a1 = 0, QelArg a2 = 0, QelArg a5 = 0)
{
    return r->serviceDispatcher(r->hostData, code, a1, a2, 0, 0, a5);
}

QelArg Arg(const void *p)
{
    return reinterpret_cast<QelArg>(p);
}

const char *const kTags[] = {"bridgeAlive", "bridgeDie", "bridgeHang"};

} // namespace

extern "C" __declspec(dllexport) uint32_t QEL_CALL ProcessQelRequest(QelRequest *request)
{
    if (request->selector == QelSelectorInitialize) {
        for (const char *tag : kTags) {
            uint32_t size = static_cast<uint32_t>(std::strlen(tag) + 1), flags = QelTagFlagEmpty;
            if (Service(request, QelServiceRegisterTag, Arg(tag), Arg(&size), Arg(&flags)) != 0)
                return QelResultRegistrationFailed;
        }
        return 0;
    }
    if (request->selector != QelSelectorTag)
        return 0;
    char name[64] = {};
    uint32_t size = sizeof name - 1;
    if (Service(request, QelServiceGetCurrentTag, Arg(name), Arg(&size)) != 0)
        return QelStatusFailed;
    name[size < sizeof name ? size : sizeof name - 1] = 0;
    if (lstrcmpiA(name, "bridgeDie") == 0)
        TerminateProcess(GetCurrentProcess(), 3);
    if (lstrcmpiA(name, "bridgeHang") == 0)
        Sleep(INFINITE);
    std::fputs("noise on standard output\n", stdout);
    std::fflush(stdout);
    char text[64];
    std::snprintf(text, sizeof text, "alive %lu",
                  static_cast<unsigned long>(GetCurrentProcessId()));
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    return Service(request, QelServiceWriteOutput, Arg(text), Arg(&length));
}
