// The agent's state on the SIP stack's thread: the accounts with their
// registrations, and the calls. Shared by SipAgent.cpp (calls, set-up) and
// SipRegistration.cpp.
#pragma once

#include "CallExchange.h"
#include "HostResolver.h"
#include "SipAgent.h"
#include "SipConfig.h"

#include <re.h>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capisip {

struct SipAgent::Loop {
    struct Account {
        int index = 0;  // 1-based, the CAPI controller
        SipAccount cfg;
        // Every address the registrar's and the proxy's names gave so far,
        // and the trusted hosts: requests from these are taken.
        std::vector<struct sa> peers;
        std::vector<struct sa> trusted;
        std::vector<SipTarget> targets;  // this round's registrar addresses, in order
        size_t targetIndex = 0;
        struct sip_request *request = nullptr;  // REGISTER in flight
        struct sip_request *probe = nullptr;    // keep-alive OPTIONS in flight
        struct sip_keepalive *flowPing = nullptr;  // CRLF pings on the TCP/TLS flow
        struct sip_auth *auth = nullptr;
        struct tmr retryTimer;
        struct tmr attemptTimer;
        struct tmr refreshTimer;
        struct tmr probeTimer;
        std::string callId, fromTag;
        uint32_t cseq = 0;
        uint32_t expires = 0;       // asked for; may grow by a 423
        unsigned challenges = 0;    // answered for this REGISTER round
        bool staleAllowed = false;  // a stale nonce may be answered once more
        bool publicKnown = false;   // the registrar told us our outside address
        struct sa publicAddress;
        struct sa contactAddress;   // what the last Contact carried
        bool dropContact = false;   // the inside address is still registered
        struct sa droppedContact;
        bool resolving = false;
        bool unregistering = false;
        unsigned failures = 0;
        bool registered = false;
        std::string status = "idle";
        Loop *loop = nullptr;
    };
    struct Call {
        int id = 0;
        Account *account = nullptr;
        const struct sip_msg *invite = nullptr;  // referenced until the final response
        std::string callId;
        struct sip_strans *st = nullptr;  // ours until a session takes the INVITE over
        struct sipsess *sess = nullptr;
        struct udp_sock *rtp = nullptr;
        struct tmr ringTimer;
        struct tmr tryingTimer;  // the held-back 100 Trying
        bool finishing = false;
        bool finalSent = false;
        bool answered = false;
        bool established = false;
        bool byeWhenEstablished = false;
        Loop *loop = nullptr;
    };

    CallExchange &exchange;
    SipConfig config;
    struct sip *sip = nullptr;
    struct tls *tls = nullptr;
    std::unique_ptr<HostResolver> resolver;
    struct sipsess_sock *sock = nullptr;
    struct sip_lsnr *gate = nullptr;
    struct mqueue *mq = nullptr;
    struct sa local;
    std::vector<std::unique_ptr<Account>> accounts;
    std::map<int, std::unique_ptr<Call>> calls;
    std::mutex tasksMutex;
    std::deque<std::function<void(Loop &)>> tasks;
    std::ofstream traceFile;
    std::map<std::string, uint16_t> cancelReasons;  // by Call-ID, from the CANCEL's Reason
    std::string instanceId;  // +sip.instance of registrations over a flow
    unsigned retryBaseMs;
    unsigned attemptMs;
    unsigned tryingDelayMs;  // an answer within this time goes out without a 100 before it

    explicit Loop(CallExchange &ex);

    void trace(const std::string &line);        // the trace file only
    void report(const std::string &line);       // also stderr: problems and state changes
    void writeStatus();
    bool open();
    bool openTls();
    void close();

    void startRegistration(Account &a);
    void targetsFound(Account &a, std::vector<SipTarget> targets);
    void sendRegister(Account &a);
    void registerAnswered(Account &a, int err, const struct sip_msg *msg);
    void registered(Account &a, const struct sip_msg *msg);
    void registrationFailed(Account &a, const std::string &why, bool refused);
    void stopRegistration(Account &a);
    void releaseAccounts();  // after the last messages went out
    void sendProbe(Account &a);
    void probeAnswered(Account &a, int err, const struct sip_msg *msg);
    void startFlowPing(Account &a, const struct sip_msg *msg);
    void setStatus(Account &a, const std::string &status);

    bool trustedSource(const struct sa *src) const;
    Account *accountFor(const struct sip_msg *msg);
    void incoming(const struct sip_msg *msg);
    Call *callByCallId(const struct pl &callId);
    void finish(Call &call);
    void finishLater(Call &call);
    void later(std::function<void(Loop &)> task);
    uint16_t cancelReason(const std::string &callId);
    bool makeAnswer(Call &call, struct mbuf **answer);
    bool accept(Call &call, uint16_t code, const char *reason, struct mbuf *desc);
    void ringLimitReached(Call &call);
    void sendTrying(Call &call);

    void doAlert(int id);
    void doAnswer(int id);
    void doReject(int id, uint16_t code, const char *reason);
    void doHangUp(int id);
};

std::string sipText(const struct pl &p);
std::string addressText(const struct sa *sa);
// Gives the stack an account's credentials; `arg` is its SipAccount.
int sipAuthHandler(char **user, char **password, const char *realm, void *arg);
unsigned envMilliseconds(const char *name, unsigned fallback);

}  // namespace capisip
