// marshal.cpp: both ends of the module bridge (see marshal.h).
//
// Per argument, by its layout letter, a Service message carries:
//   t l v   flags (1 text, 2 size cell), [cell value], [bytes: the cell's count,
//           or the C string and its terminator when there is no cell]
//   b w     flags (1 buffer, 2 capacity cell), [cell value]
//   p       flags, [cell value], [bytes: the whole buffer, its capacity]
//   n z     flags (1 cell), [cell value]
//   -       nothing: the host end passes 0
// and the Answer carries the status, then per argument:
//   t l v   [size cell value]
//   b w p   [cell value], [bytes: the whole buffer, after status 0 only]
//   n z     [cell value]
// A buffer is written back only on success: after a failure the host wrote
// nothing the module may read, and the module's buffer keeps what it held.
#include "bridge/marshal.h"

#include <cstring>
#include <vector>

#include "bridge/service_layouts.h"

namespace qelbridge {

namespace {

// Turns dispatcher calls made in one process into messages and replays them in another.
// ForwardService packs a call by walking its layout letters, ServeService unpacks it with the same
// walk, runs the host's dispatcher and packs the answer, which ForwardService then unpacks; the
// four loops must agree byte for byte, since messages carry no field names. RunBridge and
// CallThroughBridge drive the two ends in strict turns, after one Ready that AwaitReady consumes.
// Once an answer cannot be read the stream counts as lost, and the bridge end stops using it.
uint32_t *CellAt(QelArg address)
{
    return reinterpret_cast<uint32_t *>(address);
}

bool IsTextLetter(char k)
{
    return k == 't' || k == 'l' || k == 'v';
}
bool IsBufferLetter(char k)
{
    return k == 'b' || k == 'w' || k == 'p';
}
bool IsCellLetter(char k)
{
    return k == 'n' || k == 'z';
}

// Both walks stop at this count, so it has to equal the length of the layout strings: 6 letters
// for the database dispatcher, 5 for the other.
int ArgumentCount(bool database)
{
    return database ? 6 : 5;
}

} // namespace

// ---- Framing -------------------------------------------------------------------

bool Channel::Send(const std::string &message)
{
    // Refusing before the first byte goes out leaves the stream at a message boundary, and it
    // keeps a larger size from being cut to 32 bits below.
    if (message.size() > kMaxMessageBytes)
        return false;
    uint8_t head[4];
    uint32_t n = static_cast<uint32_t>(message.size());
    for (int i = 0; i < 4; ++i)
        head[i] = static_cast<uint8_t>(n >> (8 * i));
    // The length covers the message only, not itself: a 12-byte message goes out as 0C 00 00 00
    // and 16 bytes in total, handed over in a single WriteAll.
    std::string frame(reinterpret_cast<const char *>(head), 4);
    frame += message;
    return WriteAll(frame.data(), frame.size());
}

bool Channel::Receive(std::string *message)
{
    uint8_t head[4];
    if (!ReadAll(head, 4))
        return false;
    // Only the top byte needs the cast: shifted by 24 as a signed int, a value of 128 or more
    // would reach the sign bit.
    uint32_t n =
        head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    // Checked before the string is sized, so that a bad length cannot ask for up to 4 GB.
    if (n > kMaxMessageBytes)
        return false;
    message->assign(n, '\0');
    return n == 0 || ReadAll(&(*message)[0], n);
}

void MessageWriter::Word(uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        Byte(static_cast<uint8_t>(w >> (8 * i)));
}

void MessageWriter::Bytes(const void *data, size_t count)
{
    if (count > 0)
        bytes_.append(static_cast<const char *>(data), count);
}

// Fixed-size reads go through Bytes, which keeps the bounds check and the sticky failure in one
// place; on failure the caller's variable keeps its value.
bool MessageReader::Byte(uint8_t *b)
{
    const char *p = Bytes(1);
    if (!p)
        return false;
    *b = static_cast<uint8_t>(*p);
    return true;
}

bool MessageReader::Word(uint32_t *w)
{
    const char *p = Bytes(4);
    if (!p)
        return false;
    // Unsigned bytes, because a plain char of 0x80 may be negative and would fill the higher bits
    // with ones.
    const uint8_t *u = reinterpret_cast<const uint8_t *>(p);
    *w = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
    return true;
}

// The pointer leads into the message itself, so it holds only while that string lives unchanged. A
// count of 0 succeeds even at the end and gives a non-null pointer.
const char *MessageReader::Bytes(size_t count)
{
    // The subtraction cannot wrap, as at_ moves only after this test has passed and so stays
    // within the size.
    if (!ok_ || message_.size() - at_ < count) {
        ok_ = false;
        return nullptr;
    }
    const char *p = message_.data() + at_;
    at_ += count;
    return p;
}

// ---- The bridge end --------------------------------------------------------------

uint32_t ForwardService(Channel &channel, bool database, uint32_t service, const QelArg a[7],
                        bool *lost)
{
    const ServiceLayout *layout = FindServiceLayout(service, database);
    if (!layout)
        return QelStatusNotSupported;
    const char *args = layout->args;
    const int count = ArgumentCount(database);

    // The capacity of each buffer as sent, so that the answer writes back
    // no more than the module's buffer holds.
    uint32_t sentCapacity[8] = {};
    // Worked size for "tsbc-" with a 5-byte text and a capacity of 256: 12 bytes for the kind,
    // dispatcher and code, 1 + 4 + 5 for the text, 1 + 4 for the buffer, 27 in all. The answer
    // takes 16 bytes, plus 256 after status 0.
    MessageWriter out(kMessageService);
    out.Word(database ? 1 : 0);
    out.Word(service);
    for (int i = 1; i <= count; ++i) {
        const char k = args[i - 1];
        if (IsTextLetter(k) || IsBufferLetter(k)) {
            const QelArg data = a[i], cell = i < count ? a[i + 1] : 0;
            // The flags tell the host which addresses were null, so that it passes null in the
            // same places.
            out.Byte(static_cast<uint8_t>((data ? 1 : 0) | (cell ? 2 : 0)));
            if (cell)
                out.Word(*CellAt(cell));
            if (IsTextLetter(k) && data) {
                size_t n =
                    cell ? *CellAt(cell) : std::strlen(reinterpret_cast<const char *>(data)) + 1;
                // Nothing has been sent yet, so this fails the one call and leaves *lost alone;
                // later calls can still cross.
                if (n > kMaxMessageBytes)
                    return QelStatusFailed;
                // With a cell the count has already gone out as the cell's value; without one the
                // host needs it here.
                if (!cell)
                    out.Word(static_cast<uint32_t>(n));
                out.Bytes(reinterpret_cast<const void *>(data), n);
            } else if (IsBufferLetter(k) && cell) {
                // For b and w only the capacity crosses; the buffer's present contents stay
                // behind. Only p sends its bytes as well.
                sentCapacity[i] = *CellAt(cell);
                if (sentCapacity[i] > kMaxMessageBytes)
                    return QelStatusFailed;
                if (k == 'p' && data)
                    out.Bytes(reinterpret_cast<const void *>(data), sentCapacity[i]);
            }
            // Steps over the s or c letter, whose cell was handled with its text or buffer. In
            // "ntswcn" the loop thus stops at arguments 1, 2, 4 and 6.
            ++i;
        } else if (IsCellLetter(k)) {
            out.Byte(a[i] ? 1 : 0);
            if (a[i])
                out.Word(*CellAt(a[i]));
        }
    }

    std::string answer;
    if (!channel.Send(out.Message()) || !channel.Receive(&answer)) {
        *lost = true;
        return QelStatusFailed;
    }
    MessageReader in(answer);
    uint32_t kind = 0, status = 0;
    if (!in.Word(&kind) || kind != kMessageAnswer || !in.Word(&status)) {
        *lost = true;
        return QelStatusFailed;
    }
    // The same walk as above, now choosing by the module's own addresses; ServeService chooses by
    // the flags made from them, so both pick the same fields.
    for (int i = 1; i <= count && in.Ok(); ++i) {
        const char k = args[i - 1];
        if (IsTextLetter(k) || IsBufferLetter(k)) {
            const QelArg data = a[i], cell = i < count ? a[i + 1] : 0;
            uint32_t value = 0;
            if (cell && in.Word(&value))
                *CellAt(cell) = value;
            if (IsBufferLetter(k) && data && cell && status == 0) {
                // The count is the capacity as sent, because the cell was overwritten just above.
                // If the host sets a 256-byte buffer's cell to 12, 256 bytes still follow.
                const char *bytes = in.Bytes(sentCapacity[i]);
                if (bytes && sentCapacity[i] > 0)
                    std::memcpy(reinterpret_cast<void *>(data), bytes, sentCapacity[i]);
            }
            ++i;
        } else if (IsCellLetter(k) && a[i]) {
            uint32_t value = 0;
            if (in.Word(&value))
                *CellAt(a[i]) = value;
        }
    }
    // Catches both a short answer and leftover bytes. Either means the ends disagree about the
    // layout, so the stream is given up, though some cells or buffers may already have been
    // written.
    if (!in.AtEnd()) {
        *lost = true;
        return QelStatusFailed;
    }
    return status;
}

namespace {

// What the module's dispatchers reach through hostData.
struct BridgeContext {
    // Not owned; it is the channel given to RunBridge.
    Channel *channel;
    bool lost = false;
};

uint32_t QEL_CALL BridgeServiceDispatcher(QelArg hostData, uint32_t service, QelArg a1, QelArg a2,
                                          QelArg a3, QelArg a4, QelArg a5)
{
    BridgeContext *context = reinterpret_cast<BridgeContext *>(hostData);
    // After a loss the module may go on calling until it returns; each such call fails here
    // without touching the stream.
    if (context->lost)
        return QelStatusFailed;
    // Slot 0 is filler so that a[i] is argument i, matching letter i - 1 of the layout.
    const QelArg a[7] = {0, a1, a2, a3, a4, a5, 0};
    return ForwardService(*context->channel, false, service, a, &context->lost);
}

uint32_t QEL_CALL BridgeDatabaseDispatcher(QelArg hostData, uint32_t service, QelArg a1, QelArg a2,
                                           QelArg a3, QelArg a4, QelArg a5, QelArg a6)
{
    BridgeContext *context = reinterpret_cast<BridgeContext *>(hostData);
    if (context->lost)
        return QelStatusFailed;
    const QelArg a[7] = {0, a1, a2, a3, a4, a5, a6};
    return ForwardService(*context->channel, true, service, a, &context->lost);
}

} // namespace

int RunBridge(Channel &channel, EntryPoint entry, QelAllocateHook allocate, QelFreeHook release)
{
    if (!channel.Send(MessageWriter(kMessageReady).Message()))
        return 1;
    std::string message;
    while (channel.Receive(&message)) {
        MessageReader in(message);
        uint32_t kind = 0, selector = 0;
        if (!in.Word(&kind) || kind != kMessageCall || !in.Word(&selector) || !in.AtEnd())
            return 1;
        // Context and request live on the stack for one call, so hostData is valid only until the
        // entry returns.
        BridgeContext context{&channel};
        QelRequest request{};
        request.hostData = reinterpret_cast<QelArg>(&context);
        request.selector = selector;
        request.serviceDispatcher = &BridgeServiceDispatcher;
        request.databaseDispatcher = &BridgeDatabaseDispatcher;
        request.allocateHook = allocate;
        request.freeHook = release;
        const uint32_t result = entry(&request);
        // No Done is sent on a lost stream; the nonzero return ends the serving loop instead.
        if (context.lost)
            return 1;
        MessageWriter done(kMessageDone);
        done.Word(result);
        if (!channel.Send(done.Message()))
            return 1;
    }
    return 0;
}

// ---- The host end -----------------------------------------------------------------

bool ServeService(const std::string &message, const QelRequest &request, std::string *answer,
                  std::string *why)
{
    MessageReader in(message);
    uint32_t kind = 0, database = 0, service = 0;
    if (!in.Word(&kind) || kind != kMessageService || !in.Word(&database) || !in.Word(&service) ||
        database > 1) {
        *why = "a malformed service call";
        return false;
    }
    const ServiceLayout *layout = FindServiceLayout(service, database != 0);
    if (!layout) {
        *why = "a service call without a layout";
        return false;
    }
    const char *args = layout->args;
    const int count = ArgumentCount(database != 0);

    // The host's copies: one block per text or buffer, one cell per cell.
    // Blocks get a spare 0 byte, so that a text read as a C string ends and
    // an empty buffer still has an address.
    std::vector<std::string> blocks(8);
    // The addresses in host point into cells and blocks, so the dispatcher's writes land where the
    // answer is built from. Neither array may be resized after the walk begins.
    uint32_t cells[8] = {};
    uint8_t flags[8] = {};
    QelArg host[8] = {};
    for (int i = 1; i <= count && in.Ok(); ++i) {
        const char k = args[i - 1];
        if (IsTextLetter(k) || IsBufferLetter(k)) {
            if (i >= count)
                break;
            in.Byte(&flags[i]);
            const bool hasData = flags[i] & 1, hasCell = flags[i] & 2;
            if (hasCell) {
                in.Word(&cells[i + 1]);
                host[i + 1] = reinterpret_cast<QelArg>(&cells[i + 1]);
            }
            if (hasData) {
                uint32_t n = 0;
                if (IsTextLetter(k)) {
                    if (hasCell)
                        n = cells[i + 1];
                    else
                        in.Word(&n);
                    const char *bytes = n <= kMaxMessageBytes ? in.Bytes(n) : nullptr;
                    if (!bytes) {
                        *why = "a malformed service call";
                        return false;
                    }
                    blocks[i].assign(bytes, n);
                } else {
                    // A buffer without a capacity cell counts as empty, and no bytes of it come
                    // back.
                    n = hasCell ? cells[i + 1] : 0;
                    if (n > kMaxMessageBytes) {
                        *why = "a buffer larger than a message";
                        return false;
                    }
                    if (k == 'p') {
                        const char *bytes = in.Bytes(n);
                        if (!bytes)
                            break;
                        blocks[i].assign(bytes, n);
                    } else {
                        // The host sees zeros, not the module's old bytes. After success the whole
                        // block returns, so whatever the host left unwritten reaches the module as
                        // zeros.
                        blocks[i].assign(n, '\0');
                    }
                }
                // Appended before the address is taken, since growing the string may move it.
                blocks[i].push_back('\0');
                host[i] = reinterpret_cast<QelArg>(&blocks[i][0]);
            }
            ++i;
        } else if (IsCellLetter(k)) {
            in.Byte(&flags[i]);
            if (flags[i] & 1) {
                in.Word(&cells[i]);
                host[i] = reinterpret_cast<QelArg>(&cells[i]);
            }
        }
    }
    // Nothing has run yet: a message that fails here never reaches the host's dispatcher.
    if (!in.AtEnd()) {
        *why = "a malformed service call";
        return false;
    }

    uint32_t status;
    if (database) {
        // A missing dispatcher is an ordinary answer to the module, not a broken conversation, so
        // the function still returns true.
        status = request.databaseDispatcher
                     ? request.databaseDispatcher(request.hostData, service, host[1], host[2],
                                                  host[3], host[4], host[5], host[6])
                     : static_cast<uint32_t>(QelStatusNotSupported);
    } else {
        status = request.serviceDispatcher
                     ? request.serviceDispatcher(request.hostData, service, host[1], host[2],
                                                 host[3], host[4], host[5])
                     : static_cast<uint32_t>(QelStatusNotSupported);
    }

    MessageWriter out(kMessageAnswer);
    out.Word(status);
    for (int i = 1; i <= count; ++i) {
        const char k = args[i - 1];
        if (IsTextLetter(k) || IsBufferLetter(k)) {
            if (flags[i] & 2)
                out.Word(cells[i + 1]);
            // The block's size less its spare byte is the capacity as received, whatever the host
            // has since put in the cell; ForwardService expects exactly that many bytes.
            if (IsBufferLetter(k) && (flags[i] & 1) && (flags[i] & 2) && status == 0)
                out.Bytes(blocks[i].data(), blocks[i].size() - 1);
            ++i;
        } else if (IsCellLetter(k) && (flags[i] & 1)) {
            out.Word(cells[i]);
        }
    }
    *answer = out.Message();
    return true;
}

bool CallThroughBridge(Channel &channel, const QelRequest &request, uint32_t *result,
                       std::string *why)
{
    MessageWriter call(kMessageCall);
    call.Word(request.selector);
    if (!channel.Send(call.Message())) {
        *why = "the bridge took no call";
        return false;
    }
    std::string message, answer;
    for (;;) {
        if (!channel.Receive(&message)) {
            *why = "the bridge stopped answering";
            return false;
        }
        MessageReader in(message);
        uint32_t kind = 0;
        // A message shorter than one word leaves kind at 0, which ends as out of turn below.
        in.Word(&kind);
        if (kind == kMessageDone) {
            if (!in.Word(result) || !in.AtEnd()) {
                *why = "a malformed result";
                return false;
            }
            return true;
        }
        if (kind != kMessageService) {
            *why = "a message out of turn";
            return false;
        }
        // A failure status from the host's service still counts as served and goes back as an
        // answer; only a call that cannot be unpacked ends the loop.
        if (!ServeService(message, request, &answer, why))
            return false;
        if (!channel.Send(answer)) {
            *why = "the bridge took no answer";
            return false;
        }
    }
}

bool AwaitReady(Channel &channel, std::string *why)
{
    std::string message;
    if (!channel.Receive(&message)) {
        *why = "the bridge did not start";
        return false;
    }
    MessageReader in(message);
    uint32_t kind = 0;
    in.Word(&kind);
    if (kind == kMessageReady && in.AtEnd())
        return true;
    // The reason has no length of its own: it is everything after the 4-byte kind, which must be
    // there for the kind to have matched.
    if (kind == kMessageRefused) {
        *why = message.substr(4);
        return false;
    }
    *why = "the bridge said something other than ready";
    return false;
}

} // namespace qelbridge
