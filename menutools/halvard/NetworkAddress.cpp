/*
 * Finds the machine's primary IPv4 address and reports when addresses or routes change, both over
 * Linux routing netlink. CopyPrimaryIPv4Address dumps the routes, takes the interface index of the
 * default route, then dumps the addresses and picks the first one on that interface. The two
 * parsers work on plain byte buffers and share the walkers forEachMessage and forEachAttribute, so
 * they need no socket. The change socket is separate: OpenNetworkChangeSocket makes it and
 * DrainNetworkChanges empties it.
 */
#include "menutools/halvard/NetworkAddress.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace halvard {

namespace {

// A dump larger than this is cut: no machine has that many routes or addresses worth a menu item.
constexpr std::size_t kDumpCap = 4 * 1024 * 1024;

// Walks the netlink messages of a buffer, each checked against the bytes left.
template <class F>
void forEachMessage(const std::uint8_t* data, std::size_t size, F f) {
    // The offset never passes size, because each step is checked first; without that the unsigned
    // size - off would wrap to a huge number.
    std::size_t off = 0;
    while (size - off >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        // Copied out, since a byte buffer promises no alignment for the header.
        std::memcpy(&h, data + off, sizeof h);
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - off) return;
        if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) return;
        // The callback gets the bytes after the header and their count, and returns false to end
        // the walk.
        if (!f(h, data + off + NLMSG_HDRLEN, h.nlmsg_len - std::min<std::size_t>(h.nlmsg_len, NLMSG_HDRLEN)))
            return;
        // Messages are padded to 4 bytes. A last message of 17 bytes with 17 left is still handed
        // over, but its step of 20 is too large and ends the walk.
        const std::size_t step = NLMSG_ALIGN(h.nlmsg_len);
        if (step > size - off) return;
        off += step;
    }
}

// Walks the attributes that follow a fixed header of `fixed` bytes.
template <class F>
void forEachAttribute(const std::uint8_t* body, std::size_t size, std::size_t fixed, F f) {
    // A body shorter than its fixed header has no attributes, and the callback is not called.
    if (size < NLMSG_ALIGN(fixed)) return;
    std::size_t off = NLMSG_ALIGN(fixed);
    while (size - off >= sizeof(rtattr)) {
        rtattr a;
        std::memcpy(&a, body + off, sizeof a);
        if (a.rta_len < sizeof(rtattr) || a.rta_len > size - off) return;
        // The length includes the 4-byte attribute header. An RTA_OIF of length 8 passes on a
        // pointer 4 bytes further and a size of 4, then the walk moves on by 8.
        f(a.rta_type, body + off + RTA_LENGTH(0), a.rta_len - RTA_LENGTH(0));
        const std::size_t step = RTA_ALIGN(a.rta_len);
        if (step > size - off) return;
        off += step;
    }
}

// Sends one dump request and gathers the raw replies. Failure is not reported apart: the result is
// then empty or holds what had arrived, and the parsers find nothing or less in it.
std::vector<std::uint8_t> dump(int type, int family) {
    std::vector<std::uint8_t> out;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return out;
    struct {
        nlmsghdr h;
        rtgenmsg g;
    } req{};
    // The length is 16 + 1 = 17 bytes, less than the padded struct, and just that much is sent.
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    req.h.nlmsg_type = std::uint16_t(type);
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    req.g.rtgen_family = std::uint8_t(family);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        ::close(fd);
        return out;
    }
    std::vector<std::uint8_t> buf(32768);
    bool done = false;
    // The size is tested before a read, so the result may pass the cap by up to one buffer of
    // 32768 bytes.
    while (!done && out.size() < kDumpCap) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (from.nl_pid != 0) continue;  // only the kernel answers
        // The dump ends with a DONE (or an ERROR) message.
        std::size_t off = 0;
        while (std::size_t(n) - off >= sizeof(nlmsghdr)) {
            nlmsghdr h;
            std::memcpy(&h, buf.data() + off, sizeof h);
            if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > std::size_t(n) - off) break;
            if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) done = true;
            off += NLMSG_ALIGN(h.nlmsg_len);
        }
        out.insert(out.end(), buf.data(), buf.data() + n);
    }
    ::close(fd);
    return out;
}

}  // namespace

int DefaultRouteInterface(const std::uint8_t* data, std::size_t size) {
    int found = 0;
    // Returning true moves on to the next message, and returning false ends the walk with the
    // result found.
    forEachMessage(data, size, [&](const nlmsghdr& h, const std::uint8_t* body, std::size_t len) {
        if (h.nlmsg_type != RTM_NEWROUTE || len < sizeof(rtmsg)) return true;
        rtmsg r;
        std::memcpy(&r, body, sizeof r);
        // A destination prefix of length 0 matches every address, which is what makes a route the
        // default one.
        if (r.rtm_family != AF_INET || r.rtm_dst_len != 0 || r.rtm_type != RTN_UNICAST) return true;
        // The header field has only 8 bits, so a table number above 255 comes in the RTA_TABLE
        // attribute, which overrides it when present.
        std::uint32_t table = r.rtm_table;
        int oif = 0;
        forEachAttribute(body, len, sizeof(rtmsg), [&](unsigned type, const std::uint8_t* p, std::size_t n) {
            if (type == RTA_OIF && n >= 4) std::memcpy(&oif, p, 4);
            if (type == RTA_TABLE && n >= 4) std::memcpy(&table, p, 4);
        });
        // A route without an outgoing interface leaves oif at 0 and is passed over. The first
        // route that passes wins, in the order of the dump.
        if (table != RT_TABLE_MAIN || oif <= 0) return true;
        found = oif;
        return false;
    });
    return found;
}

std::string FirstIPv4AddressOf(const std::uint8_t* data, std::size_t size, int interfaceIndex) {
    std::string found;
    forEachMessage(data, size, [&](const nlmsghdr& h, const std::uint8_t* body, std::size_t len) {
        if (h.nlmsg_type != RTM_NEWADDR || len < sizeof(ifaddrmsg)) return true;
        ifaddrmsg a;
        std::memcpy(&a, body, sizeof a);
        if (a.ifa_family != AF_INET || int(a.ifa_index) != interfaceIndex) return true;
        // These point into the caller's buffer, which outlives the walk, so nothing is copied.
        const std::uint8_t* local = nullptr;
        const std::uint8_t* address = nullptr;
        forEachAttribute(body, len, sizeof(ifaddrmsg),
                         [&](unsigned type, const std::uint8_t* p, std::size_t n) {
                             if (n != 4) return;
                             if (type == IFA_LOCAL) local = p;
                             if (type == IFA_ADDRESS) address = p;
                         });
        // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so the
        // local one is preferred whatever order they come in.
        const std::uint8_t* use = local ? local : address;
        if (!use) return true;
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, use, text, sizeof text)) return true;
        found = text;
        return false;
    });
    return found;
}

std::string CopyPrimaryIPv4Address() {
    const auto routes = dump(RTM_GETROUTE, AF_INET);
    const int oif = DefaultRouteInterface(routes.data(), routes.size());
    // Interface indexes start at 1, so 0 means no default route, and the second dump is spared.
    if (oif == 0) return {};
    const auto addresses = dump(RTM_GETADDR, AF_INET);
    return FirstIPv4AddressOf(addresses.data(), addresses.size(), oif);
}

int OpenNetworkChangeSocket() {
    // Non-blocking is required: DrainNetworkChanges reads until the socket has nothing left, and
    // would otherwise hang there.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Joining the groups at bind is what makes the kernel send changes unasked.
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The messages are not parsed, because the caller only needs to know that it should read the
// address again. The loop normally ends with EAGAIN, when the queue is empty.
bool DrainNetworkChanges(int fd) {
    bool changed = false;
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
        sockaddr_nl from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: the kernel dropped messages; the address is read again all the same.
        if (n < 0) return changed || errno == ENOBUFS;
        if (n == 0) return changed;
        // Port id 0 is the kernel's; another process sending to this socket has a different one.
        if (len == sizeof from && from.nl_family == AF_NETLINK && from.nl_pid == 0) changed = true;
    }
}

}  // namespace halvard
