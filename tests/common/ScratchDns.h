#pragma once
// A name server of its own for tests: answers A, AAAA, SRV and NAPTR
// questions over UDP on 127.0.0.1 from a fixed table, in a thread; NXDOMAIN
// for names it does not know. Qt-free, so Qt-free code can be tested with it.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testcommon {

struct DnsRecord {
    std::string name;
    std::string type;  // "A", "AAAA", "SRV", "NAPTR"
    // A/AAAA: the address; SRV: "priority weight port target";
    // NAPTR: "order preference flags service replacement".
    std::string data;
};

class ScratchDns {
public:
    explicit ScratchDns(std::vector<DnsRecord> records);
    ~ScratchDns();
    ScratchDns(const ScratchDns &) = delete;
    ScratchDns &operator=(const ScratchDns &) = delete;

    uint16_t port() const { return port_; }  // 0 when it could not start
    int questions() const { return questions_; }

private:
    void serve();
    std::vector<uint8_t> answer(const uint8_t *query, size_t len);

    std::vector<DnsRecord> records_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
    std::thread thread_;
};

} // namespace testcommon
