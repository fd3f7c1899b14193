// Fuzzes the host's end of the module bridge: any bytes as a Service message
// from a bridge process. The message is refused or served; when served, the
// dispatcher below touches every text and buffer to the size its cell
// claims, so a block the host end made smaller than it said is found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "bridge/marshal.h"
#include "bridge/service_layouts.h"

namespace {

volatile uint8_t sink;

uint32_t Touch(bool database, uint32_t code, const QelArg a[7])
{
    const qelbridge::ServiceLayout *layout = qelbridge::FindServiceLayout(code, database);
    if (!layout)
        return QelStatusNotSupported;
    const int count = database ? 6 : 5;
    for (int i = 1; i <= count; ++i) {
        const char k = layout->args[i - 1];
        uint32_t *cell = i < count ? reinterpret_cast<uint32_t *>(a[i + 1]) : nullptr;
        char *data = reinterpret_cast<char *>(a[i]);
        if ((k == 't' || k == 'l' || k == 'v') && data && cell) {
            for (uint32_t j = 0; j < *cell && j < (1u << 16); ++j)
                sink = static_cast<uint8_t>(data[j]);
            ++i;
        } else if ((k == 'b' || k == 'w' || k == 'p') && data && cell) {
            if (*cell <= (1u << 16))
                std::memset(data, 'x', *cell);
            ++i;
        } else if ((k == 'n' || k == 'z') && a[i]) {
            *reinterpret_cast<uint32_t *>(a[i]) += 1;
        }
    }
    return code & 1 ? 0 : QelStatusBufferTooSmall;
}

uint32_t QEL_CALL Service(QelArg, uint32_t code, QelArg a1, QelArg a2, QelArg a3, QelArg a4,
                          QelArg a5)
{
    const QelArg a[7] = {0, a1, a2, a3, a4, a5, 0};
    return Touch(false, code, a);
}

uint32_t QEL_CALL Database(QelArg, uint32_t code, QelArg a1, QelArg a2, QelArg a3, QelArg a4,
                           QelArg a5, QelArg a6)
{
    const QelArg a[7] = {0, a1, a2, a3, a4, a5, a6};
    return Touch(true, code, a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    // The message kind is fixed, so that the fuzzer spends its time on the rest.
    qelbridge::MessageWriter message(qelbridge::kMessageService);
    message.Bytes(data, size);
    QelRequest request{};
    request.serviceDispatcher = &Service;
    request.databaseDispatcher = &Database;
    std::string answer, why;
    qelbridge::ServeService(message.Message(), request, &answer, &why);
    return 0;
}
