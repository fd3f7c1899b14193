// bridge_main_win32.cpp: qelbridge.exe, the Windows end of the module bridge.
//
//   qelbridge.exe PATH\qeldb.dll
//
// Loads the module with LoadLibraryA, finds ProcessQelRequest with
// GetProcAddress and serves the host's calls over standard input and output
// (marshal.h). The memory hooks handed to the module are this process's
// heap (HeapAlloc/HeapFree). Needs nothing but KERNEL32 and msvcrt.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/marshal.h"

namespace {

class HandleChannel : public qelbridge::Channel {
public:
    HandleChannel(HANDLE in, HANDLE out) : in_(in), out_(out) {}

    bool WriteAll(const void *bytes, size_t count) override
    {
        const char *p = static_cast<const char *>(bytes);
        while (count > 0) {
            DWORD chunk = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count), written = 0;
            if (!WriteFile(out_, p, chunk, &written, nullptr) || written == 0)
                return false;
            p += written;
            count -= written;
        }
        return true;
    }

    bool ReadAll(void *bytes, size_t count) override
    {
        char *p = static_cast<char *>(bytes);
        while (count > 0) {
            DWORD chunk = count > (1u << 20) ? (1u << 20) : static_cast<DWORD>(count), got = 0;
            if (!ReadFile(in_, p, chunk, &got, nullptr) || got == 0)
                return false;
            p += got;
            count -= got;
        }
        return true;
    }

private:
    HANDLE in_, out_;
};

void *QEL_CALL HeapAllocateHook(uint32_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
}

void QEL_CALL HeapFreeHook(void *block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

int Refuse(qelbridge::Channel &channel, const std::string &why)
{
    qelbridge::MessageWriter refused(qelbridge::kMessageRefused);
    refused.Bytes(why.data(), why.size());
    channel.Send(refused.Message());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // The stream to the host is the standard output as it came; from here on
    // anything the module or the runtime prints goes to standard error, so
    // that it cannot break into a message.
    HANDLE toHost = INVALID_HANDLE_VALUE;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                    &toHost, 0, FALSE, DUPLICATE_SAME_ACCESS);
    std::fflush(stdout);
    _dup2(_fileno(stderr), _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    HandleChannel channel(GetStdHandle(STD_INPUT_HANDLE), toHost);
    if (argc != 2)
        return Refuse(channel, "usage: qelbridge.exe MODULE.dll");
    // No dialog box for a missing library or a crash: the host sees the
    // stream end instead.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library)
        return Refuse(channel, std::string("cannot load the module ") + argv[1] + " (error " +
                                   std::to_string(GetLastError()) + ")");
    FARPROC symbol = GetProcAddress(library, "ProcessQelRequest");
    if (!symbol)
        return Refuse(channel,
                      std::string("the library ") + argv[1] + " does not export ProcessQelRequest");
    qelbridge::EntryPoint entry;
    static_assert(sizeof entry == sizeof symbol, "entry and symbol are both code addresses");
    std::memcpy(&entry, &symbol, sizeof entry);
    return qelbridge::RunBridge(channel, entry, &HeapAllocateHook, &HeapFreeHook);
}
