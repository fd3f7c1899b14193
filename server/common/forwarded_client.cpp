// forwarded_client.cpp: trusted proxies and the headers they forward.
#include "server/common/forwarded_client.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "server/common/text_utilities.h"

namespace qelhost {

namespace {

// An address as bytes; an IPv4-mapped IPv6 address becomes its IPv4 one.
bool ParseAddress(std::string_view text, bool *v6, unsigned char bytes[16])
{
    // inet_pton reads up to a NUL, which a string_view need not have, so it gets a copy.
    std::string address(text);
    // An IPv4 address fills only the first 4 bytes; the zeroes keep the other 12 defined.
    std::memset(bytes, 0, 16);
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        *v6 = false;
        return true;
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return false;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes, kMapped, 12) == 0) {
        std::memmove(bytes, bytes + 12, 4);
        std::memset(bytes + 4, 0, 12);
        *v6 = false;
        return true;
    }
    *v6 = true;
    return true;
}

// Compares whole bytes first, then the leading bits of the next one. Both addresses must be of the
// same family and bits at most 32 or 128 for it. With 12 bits, one byte is compared whole and the
// second under the mask 0xF0.
bool PrefixMatches(const unsigned char *a, const unsigned char *b, unsigned bits)
{
    unsigned whole = bits / 8, rest = bits % 8;
    if (std::memcmp(a, b, whole) != 0)
        return false;
    // Besides saving work, this return keeps a full 128-bit prefix from reading a[16], one past
    // the end.
    if (rest == 0)
        return true;
    unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

// The items are trimmed views into text, so text must outlive them. Empty items are dropped: "a,
// ,b" gives two items, and an empty text none.
std::vector<std::string_view> SplitList(std::string_view text, char separator)
{
    std::vector<std::string_view> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = Trim(text.substr(start, end - start));
        if (!item.empty())
            items.push_back(item);
        start = end + 1;
    }
    return items;
}

// The address of a Forwarded "for=" value: "192.0.2.1", "\"[2001:db8::1]:4711\"",
// "192.0.2.1:80"; an obfuscated or "unknown" node gives "".
std::string NodeAddress(std::string_view node)
{
    if (node.size() >= 2 && node.front() == '"' && node.back() == '"')
        node = node.substr(1, node.size() - 2);
    // A bracketed IPv6 address ends at its bracket, so a port after it is dropped; without a
    // closing bracket there is no address.
    if (!node.empty() && node.front() == '[') {
        size_t close = node.find(']');
        return close == std::string_view::npos ? std::string()
                                               : std::string(node.substr(1, close - 1));
    }
    // Exactly one colon means IPv4 with a port. A bare IPv6 address has at least two and must stay
    // whole.
    if (std::count(node.begin(), node.end(), ':') == 1)
        node = node.substr(0, node.find(':'));
    bool v6;
    unsigned char bytes[16];
    return ParseAddress(node, &v6, bytes) ? std::string(node) : std::string();
}

std::string Unquote(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The last entry of a list-valued header (the one the nearest proxy added).
std::string LastOfList(std::string_view value)
{
    std::vector<std::string_view> items = SplitList(value, ',');
    return items.empty() ? std::string() : std::string(items.back());
}

// A node without a usable address keeps its place in the chain as "", which is where
// ResolveForwardedClient stops walking.
struct Hops {
    std::vector<std::string> addresses; // the "for" chain, the visitor first
    std::string proto, host;            // what the nearest proxy reports
};

// Sets *any to true when a forwarding header is found but never to false, so the caller must pass
// it in as false.
Hops ReadForwarded(const std::vector<std::pair<std::string, std::string>> &headers, bool *any)
{
    Hops hops;
    bool standard = false;
    // A separate pass, so that a Forwarded header rules out the X-Forwarded ones wherever it
    // stands among the headers; the two chains are never mixed.
    for (const auto &[name, value] : headers)
        if (EqualsIgnoreCase(name, "Forwarded"))
            standard = true;
    // Repeated headers of one name add to the same chain in the order they arrive, which keeps the
    // nearest hop last.
    for (const auto &[name, value] : headers) {
        if (standard && EqualsIgnoreCase(name, "Forwarded")) {
            *any = true;
            for (std::string_view element : SplitList(value, ',')) {
                for (std::string_view pair : SplitList(element, ';')) {
                    size_t eq = pair.find('=');
                    if (eq == std::string_view::npos)
                        continue;
                    std::string_view key = Trim(pair.substr(0, eq));
                    std::string_view text = Trim(pair.substr(eq + 1));
                    if (EqualsIgnoreCase(key, "for"))
                        hops.addresses.push_back(NodeAddress(text));
                    else if (EqualsIgnoreCase(key, "proto"))
                        hops.proto = Unquote(text);
                    else if (EqualsIgnoreCase(key, "host"))
                        hops.host = Unquote(text);
                }
            }
        } else if (!standard && EqualsIgnoreCase(name, "X-Forwarded-For")) {
            *any = true;
            for (std::string_view item : SplitList(value, ','))
                hops.addresses.push_back(NodeAddress(item));
        } else if (!standard && EqualsIgnoreCase(name, "X-Forwarded-Proto")) {
            *any = true;
            // With "https, http" this is "http", the entry added last.
            hops.proto = LastOfList(value);
        } else if (!standard && EqualsIgnoreCase(name, "X-Forwarded-Host")) {
            *any = true;
            hops.host = LastOfList(value);
        }
    }
    return hops;
}

} // namespace

// *ranges is emptied first and filled as entries pass, so after a failure it holds those before
// the bad one; use it only on true. An empty text succeeds with no ranges, which trusts nobody.
bool ParseAddressRanges(std::string_view text, std::vector<AddressRange> *ranges,
                        std::string *error)
{
    ranges->clear();
    for (std::string_view entry : SplitList(text, ',')) {
        AddressRange range;
        std::string_view address = entry;
        size_t slash = entry.find('/');
        // -1 means no prefix length was given, -2 a malformed one; anything from 0 up is the
        // length itself.
        long bits = -1;
        if (slash != std::string_view::npos) {
            address = entry.substr(0, slash);
            std::string_view digits = entry.substr(slash + 1);
            // At most three digits, so the sum below cannot overflow. "24" goes 0, 2, 24; "2x"
            // goes 0, 2, -2, and the test for bits >= 0 keeps it at -2 from then on.
            bits = digits.empty() || digits.size() > 3 ? -2 : 0;
            for (char c : digits)
                bits = (c >= '0' && c <= '9' && bits >= 0) ? bits * 10 + (c - '0') : -2;
        }
        bool parsed = ParseAddress(address, &range.v6, range.bytes);
        // The limit follows the parsed family, so an IPv4-mapped address takes an IPv4 prefix
        // length of at most 32.
        unsigned most = range.v6 ? 128 : 32;
        if (!parsed || bits == -2 || bits > long(most)) {
            *error = "\"" + std::string(entry) +
                     "\" is not an address or a range (such as 10.0.0.0/8 or ::1)";
            return false;
        }
        // A bare address must match in full, while "/0" matches every address of its family. Bits
        // beyond the prefix may be set, since PrefixMatches ignores them on both sides.
        range.prefix = bits < 0 ? most : unsigned(bits);
        ranges->push_back(range);
    }
    return true;
}

bool InAddressRanges(std::string_view address, const std::vector<AddressRange> &ranges)
{
    bool v6;
    unsigned char bytes[16];
    // Text that is no address lies in no range, so an unreadable peer address is never taken for a
    // proxy.
    if (ranges.empty() || !ParseAddress(address, &v6, bytes))
        return false;
    for (const AddressRange &range : ranges)
        if (range.v6 == v6 && PrefixMatches(bytes, range.bytes, range.prefix))
            return true;
    return false;
}

ForwardedClient
ResolveForwardedClient(std::string_view peerAddress, bool secure,
                       const std::vector<std::pair<std::string, std::string>> &headers,
                       const std::vector<AddressRange> &trustedProxies)
{
    ForwardedClient client;
    // The connection's own values come first; each later step replaces one only when a trusted
    // proxy supplied something for it.
    client.address = std::string(peerAddress);
    client.secure = secure;
    // The headers are read before the peer is checked, so that proxied is set even when they are
    // then ignored.
    Hops hops = ReadForwarded(headers, &client.proxied);
    if (!client.proxied || !InAddressRanges(peerAddress, trustedProxies))
        return client;
    // From the nearest hop outwards, past every trusted proxy: the first
    // address no trusted proxy has is the visitor (anything further left
    // was written by that visitor and proves nothing).
    for (size_t i = hops.addresses.size(); i-- > 0;) {
        const std::string &hop = hops.addresses[i];
        if (hop.empty())
            break; // an unknown or hidden node: the chain ends here
        // Stored before the trust test, so a chain of nothing but trusted proxies yields its
        // leftmost address, and one cut short by a hidden node the last address reached.
        client.address = hop;
        client.forwarded = true;
        if (!InAddressRanges(hop, trustedProxies))
            break;
    }
    // Without a reported scheme the connection's own stands. With one, anything but "https" counts
    // as not secure, even if the proxy connected over TLS.
    if (!hops.proto.empty()) {
        client.secure = EqualsIgnoreCase(hops.proto, "https");
        client.forwarded = true;
    }
    if (!hops.host.empty()) {
        client.host = hops.host;
        client.forwarded = true;
    }
    return client;
}

} // namespace qelhost
