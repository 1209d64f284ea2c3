/*
 * Serves DNS answers from a fixed record table on a loopback UDP port chosen by the system. The
 * constructor binds the socket and starts serve() in a thread. That thread polls in 50 ms steps
 * until the destructor sets stop_, counts each datagram long enough to hold a header, and passes
 * it to answer(). answer() reads the question's name and type, matches names case-insensitively,
 * and builds a reply from the query's header and question plus one answer record per match. The
 * rdata helpers encode each record from its text form.
 */
#include "ScratchDns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace testcommon {

namespace {

// The standard DNS type codes of the record kinds the table can hold.
enum : uint16_t { kA = 1, kAaaa = 28, kSrv = 33, kNaptr = 35 };

uint16_t typeNumber(const std::string &type)
{
    if (type == "A") return kA;
    if (type == "AAAA") return kAaaa;
    if (type == "SRV") return kSrv;
    if (type == "NAPTR") return kNaptr;
    // 0 for any other type text, so such a record never matches a query for a real type.
    return 0;
}

std::string lower(std::string s)
{
    // Lowercases the name and drops one trailing dot, so "Host." and "host" match.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    // Big-endian, as DNS fields are.
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putName(std::vector<uint8_t> &out, const std::string &name)
{
    std::istringstream parts(name);
    // Empty labels are skipped, so "sip..test." encodes as 3 s i p 4 t e s t 0; names are always
    // written in full, never compressed.
    for (std::string label; std::getline(parts, label, '.');)
        if (!label.empty()) {
            out.push_back(uint8_t(label.size()));
            out.insert(out.end(), label.begin(), label.end());
        }
    out.push_back(0);
}

void putText(std::vector<uint8_t> &out, const std::string &text)
{
    out.push_back(uint8_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> rdata(const DnsRecord &r)
{
    std::vector<uint8_t> out;
    std::istringstream in(r.data);
    if (r.type == "A") {
        in_addr a{};
        // An address that does not parse leaves the zeroed address, giving 0.0.0.0.
        inet_pton(AF_INET, r.data.c_str(), &a);
        const auto *b = reinterpret_cast<const uint8_t *>(&a);
        out.assign(b, b + 4);
    } else if (r.type == "AAAA") {
        in6_addr a{};
        inet_pton(AF_INET6, r.data.c_str(), &a);
        const auto *b = reinterpret_cast<const uint8_t *>(&a);
        out.assign(b, b + 16);
    } else if (r.type == "SRV") {
        unsigned priority = 0, weight = 0, port = 0;
        std::string target;
        in >> priority >> weight >> port >> target;
        put16(out, uint16_t(priority));
        put16(out, uint16_t(weight));
        put16(out, uint16_t(port));
        putName(out, target);
    } else if (r.type == "NAPTR") {
        unsigned order = 0, preference = 0;
        std::string flags, service, replacement;
        in >> order >> preference >> flags >> service >> replacement;
        put16(out, uint16_t(order));
        put16(out, uint16_t(preference));
        putText(out, flags);
        putText(out, service);
        // The regular-expression field is always empty; the replacement name follows it.
        putText(out, "");
        putName(out, replacement);
    }
    return out;
}

} // namespace

ScratchDns::ScratchDns(std::vector<DnsRecord> records) : records_(std::move(records))
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // On any failure port_ stays 0 and no thread starts, which is how port() reports it.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    // Started last, once fd_ and port_ are set, because serve() uses both.
    thread_ = std::thread(&ScratchDns::serve, this);
}

ScratchDns::~ScratchDns()
{
    stop_ = true;
    // The thread is joined before the socket is closed, so it never polls a closed descriptor; it
    // notices stop_ within one 50 ms poll.
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void ScratchDns::serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        // A datagram shorter than the 12-byte header is ignored and not counted.
        if (n < 12)
            continue;
        // Counted even when no reply can be built.
        ++questions_;
        const std::vector<uint8_t> reply = answer(buf, size_t(n));
        if (!reply.empty())
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
    }
}

std::vector<uint8_t> ScratchDns::answer(const uint8_t *query, size_t len)
{
    // The question: labels, then type and class.
    size_t pos = 12;
    std::string name;
    while (pos < len && query[pos] != 0) {
        const size_t l = query[pos];
        // A length above 63 is a compression pointer or malformed input; such queries get no
        // reply.
        if (l > 63 || pos + 1 + l > len)
            return {};
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char *>(query + pos + 1), l);
        pos += 1 + l;
    }
    // Five more bytes are needed: the terminating zero, then two for the type and two for the
    // class.
    if (pos + 5 > len)
        return {};
    const uint16_t type = uint16_t(query[pos + 1] << 8 | query[pos + 2]);
    const size_t questionEnd = pos + 5;
    name = lower(name);
    std::vector<const DnsRecord *> found;
    bool known = false;
    for (const DnsRecord &r : records_) {
        if (lower(r.name) != name)
            continue;
        known = true;
        if (typeNumber(r.type) == type)
            found.push_back(&r);
    }
    // The reply starts as a copy of the header and question, so the query ID and the question
    // carry over unchanged.
    std::vector<uint8_t> out(query, query + questionEnd);
    out[2] = 0x81;  // response, recursion desired
    // A known name that lacks the asked type gets NOERROR with no answers, e.g. an AAAA query for
    // a name that has only an A record.
    out[3] = known ? 0x80 : 0x83;  // recursion available; NXDOMAIN for an unknown name
    out[4] = 0;
    out[5] = 1;
    out[6] = 0;
    // The answer count is written into its low byte only; the high byte stays zero.
    out[7] = uint8_t(found.size());
    out[8] = out[9] = out[10] = out[11] = 0;
    for (const DnsRecord *r : found) {
        putName(out, r->name);
        put16(out, type);
        put16(out, 1);
        // The TTL is 32 bits, written as two 16-bit halves, 0 and 60, which gives 60 seconds; the
        // class before it, 1, is IN.
        put16(out, 0);
        put16(out, 60);
        const std::vector<uint8_t> data = rdata(*r);
        put16(out, uint16_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace testcommon
