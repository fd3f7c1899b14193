// forwarded_client.h: who a request really comes from when a proxy fronts
// the host.
//
// A proxy (nginx) connects from its own address, so the peer address, the
// scheme and the Host it sends are the proxy's. The proxy says what the
// visitor used in X-Forwarded-For, X-Forwarded-Proto and X-Forwarded-Host,
// or in one Forwarded header (RFC 7239). Those headers are believed only
// from the addresses of the trusted_proxies setting; from anyone else they
// are ignored, since any client can send them.
#ifndef QELHOST_COMMON_FORWARDED_CLIENT_H
#define QELHOST_COMMON_FORWARDED_CLIENT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelhost {

// One address or range of addresses ("10.0.0.0/8", "::1", "192.0.2.7").
struct AddressRange {
    bool v6 = false;
    unsigned char bytes[16] = {}; // the network, first 4 bytes for IPv4
    unsigned prefix = 0;          // bits that must match
};

// Parses "A, B/N, ..." (IPv4 or IPv6, with or without a prefix length);
// false with *error naming the entry that is not an address or range.
bool ParseAddressRanges(std::string_view text, std::vector<AddressRange> *ranges,
                        std::string *error);

// Whether an address (as text; an IPv4-mapped IPv6 address counts as its
// IPv4 address) lies in one of the ranges.
bool InAddressRanges(std::string_view address, const std::vector<AddressRange> &ranges);

// What the visitor used, as the request's own connection and headers tell
// it to a host that trusts the given proxies.
struct ForwardedClient {
    std::string address;    // the visitor's address
    bool secure = false;    // the visitor spoke HTTPS (to the proxy, or to us)
    std::string host;       // the host the visitor asked for, "" : the Host header
    bool forwarded = false; // the answer comes from a trusted proxy's headers
    bool proxied = false;   // forwarding headers came along, believed or not
};

// From the peer address, whether the connection is TLS, and the request
// headers. From a trusted peer, the client is the nearest address in
// X-Forwarded-For (or the Forwarded "for=" list) that is not a trusted
// proxy itself, the scheme and host the nearest proxy reports; from any
// other peer, the connection's own.
ForwardedClient
ResolveForwardedClient(std::string_view peerAddress, bool secure,
                       const std::vector<std::pair<std::string, std::string>> &headers,
                       const std::vector<AddressRange> &trustedProxies);

} // namespace qelhost

#endif
