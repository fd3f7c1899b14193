/// \file
/// Both ends of the module bridge: a module running in another process (the
/// Windows DLL under Wine, in qelbridge.exe) talks to the host over a byte
/// stream, one framed message at a time.
///
/// The conversation, host first:
///
///     bridge -> host   Ready                          once, after the library loaded
///     host   -> bridge Call(selector)                 one ProcessQelRequest call
///     bridge -> host   Service(dispatcher, code, args)  any number, each answered
///     host   -> bridge Answer(status, outputs)        before the next message
///     bridge -> host   Done(result)                   the call's result
///
/// Every argument crosses by value, as the service's layout
/// (service_layouts.h) says: texts and buffers as their bytes, cells as
/// their values, in both directions where the host may write them. The
/// bridge end rebuilds a real request block whose dispatchers forward each
/// call and write the answer back into the module's own buffers and cells;
/// the host end rebuilds the call in memory of its own and runs it through
/// the host's dispatchers. No address ever crosses.
///
/// This file is portable C++ with no system calls: each end supplies a
/// Channel over its own pipes.
#ifndef QEL_BRIDGE_MARSHAL_H
#define QEL_BRIDGE_MARSHAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "qel/qel.h"

namespace qelbridge {

/// Message kinds (the first 32-bit word of every message).
enum : uint32_t {
    kMessageReady = QEL_FOURCC('Q', 'R', 'd', 'y'),   ///< bridge: library loaded, ready for calls
    kMessageRefused = QEL_FOURCC('Q', 'R', 'f', 'd'), ///< bridge: could not load; a text says why
    kMessageCall = QEL_FOURCC('Q', 'C', 'a', 'l'),    ///< host: call the entry with a selector
    kMessageService = QEL_FOURCC('Q', 'S', 'v', 'c'), ///< bridge: one dispatcher call
    kMessageAnswer = QEL_FOURCC('Q', 'A', 'n', 's'),  ///< host: its answer
    kMessageDone = QEL_FOURCC('Q', 'D', 'o', 'n')     ///< bridge: the entry's result
};

/// The largest message either end accepts; also bounds every text, buffer
/// and capacity that crosses.
constexpr uint32_t kMaxMessageBytes = 256u << 20;

/// A reliable byte stream to the other end. Messages are framed by a 32-bit
/// little-endian length.
class Channel {
public:
    virtual ~Channel() = default;
    /// Writes all bytes; false when the other end is gone.
    virtual bool WriteAll(const void *bytes, size_t count) = 0;
    /// Reads exactly count bytes; false at the end of the stream, on an
    /// error or when the end's own deadline passed.
    virtual bool ReadAll(void *bytes, size_t count) = 0;

    bool Send(const std::string &message);
    bool Receive(std::string *message);
};

/// Builds messages: little-endian words and byte runs.
class MessageWriter {
public:
    explicit MessageWriter(uint32_t kind) { Word(kind); }
    void Byte(uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
    void Word(uint32_t w);
    void Bytes(const void *data, size_t count);
    const std::string &Message() const { return bytes_; }

private:
    std::string bytes_;
};

/// Reads messages; every read fails (and stays failed) past the end.
class MessageReader {
public:
    explicit MessageReader(const std::string &message) : message_(message) {}
    bool Byte(uint8_t *b);
    bool Word(uint32_t *w);
    /// A pointer to the next count bytes, null when there are fewer.
    const char *Bytes(size_t count);
    bool AtEnd() const { return ok_ && at_ == message_.size(); }
    bool Ok() const { return ok_; }

private:
    const std::string &message_;
    size_t at_ = 0;
    bool ok_ = true;
};

// ---- The bridge end (beside the module) -------------------------------------

/// Sends one dispatcher call to the host and writes its answer back into the
/// caller's buffers and cells. a[1]..a[6] are the arguments as the module
/// passed them (a[0] unused). A code the dispatcher does not offer answers
/// 'MNSp' without crossing; a lost host answers 'MErr' and sets *lost.
uint32_t ForwardService(Channel &channel, bool database, uint32_t service, const QelArg a[7],
                        bool *lost);

using EntryPoint = uint32_t(QEL_CALL *)(QelRequest *);

/// Serves calls until the host closes the stream (returns 0) or the stream
/// breaks (returns 1). Sends Ready first. For each call the module gets a
/// request block whose hostData is the bridge's, whose dispatchers forward
/// to the host, and whose hooks are the bridge's own: host memory cannot
/// cross processes.
int RunBridge(Channel &channel, EntryPoint entry, QelAllocateHook allocate, QelFreeHook release);

// ---- The host end ------------------------------------------------------------

/// Runs a Service message through the request's dispatchers and builds the
/// Answer. False (with *why) when the message is malformed.
bool ServeService(const std::string &message, const QelRequest &request, std::string *answer,
                  std::string *why);

/// One call of the module on the other end: sends Call(request.selector),
/// serves every Service message through the request's dispatchers, and
/// returns true with *result at Done. False with *why when the stream breaks
/// or the other end says something out of turn.
bool CallThroughBridge(Channel &channel, const QelRequest &request, uint32_t *result,
                       std::string *why);

/// Waits for Ready; false with *why (the bridge's own reason when it sent one).
bool AwaitReady(Channel &channel, std::string *why);

} // namespace qelbridge

#endif
