// The calls a driver library offers its applications, by PLCI. A PLCI
// stays taken until its call is over and every application that was sent
// DISCONNECT_IND has answered it; numbers rotate per controller so a freed
// PLCI is not handed out again at once. The driver's mutex guards the table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace capi::driverside {

enum class CallAnswer { None, Accept, Ignore, Reject, Disconnect };

// One application's part in a call.
struct CallLeg {
    uint16_t app = 0;
    CallAnswer answer = CallAnswer::None;
    uint16_t reject = 0;           // CONNECT_RESP's reject value
    bool alerted = false;
    bool disconnectSent = false;   // DISCONNECT_IND queued
    bool released = false;         // DISCONNECT_RESP seen (or nothing awaited)

    // CONNECT_RESP's reject value: 1 ignores the call, 2 to 8 reject it.
    void refuse(uint16_t value)
    {
        reject = value;
        answer = value == 1 ? CallAnswer::Ignore : CallAnswer::Reject;
    }

    // The application is gone: nothing more is sent to it or awaited from it.
    void drop()
    {
        disconnectSent = released = true;
        if (answer == CallAnswer::None)
            answer = CallAnswer::Ignore;
    }
};

// Whether every application sent DISCONNECT_IND has answered it.
template <class Leg>
bool legsReleased(const std::vector<Leg> &legs)
{
    return std::all_of(legs.begin(), legs.end(), [](const Leg &l) { return !l.disconnectSent || l.released; });
}

// Whether every application has answered an offer; `rejecting` is then the
// first that rejected or cleared it, null when all took or ignored it.
template <class Leg>
bool offerAnswered(const std::vector<Leg> &legs, const Leg *&rejecting)
{
    rejecting = nullptr;
    for (const Leg &l : legs) {
        if (l.answer == CallAnswer::None)
            return false;
        if (!rejecting && (l.answer == CallAnswer::Reject || l.answer == CallAnswer::Disconnect))
            rejecting = &l;
    }
    return true;
}

// The application's leg of a call; null when it was never offered the call.
template <class Call>
auto *legOf(Call &call, uint16_t app)
{
    auto it = std::find_if(call.legs.begin(), call.legs.end(), [&](const auto &l) { return l.app == app; });
    return it == call.legs.end() ? nullptr : &*it;
}

// Call: a record with `int id`, `uint16_t plci`, `legs` (CallLeg or derived)
// and `bool plciFree() const`.
template <class Call>
class CallTable {
public:
    // The newest call holding the PLCI of a PLCI or NCCI address.
    Call *byPlci(uint32_t address)
    {
        const uint16_t plci = uint16_t(address & 0xFFFF);
        if ((plci & 0xFF00) == 0)
            return nullptr;
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
            if (it->plci == plci && !it->plciFree())
                return &*it;
        return nullptr;
    }

    // The application's leg of the call on that PLCI while its answer to the
    // offer is still awaited (ALERT_REQ, CONNECT_RESP); null otherwise.
    auto *unansweredLeg(uint32_t address, uint16_t app, Call *&call)
    {
        call = byPlci(address);
        auto *leg = call ? legOf(*call, app) : nullptr;
        return leg && leg->answer == CallAnswer::None && !leg->disconnectSent ? leg : nullptr;
    }

    Call *byId(int id)
    {
        for (Call &c : calls_)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    // 0 when all 255 PLCIs of the controller are taken.
    uint16_t allocatePlci(uint8_t controller)
    {
        uint8_t &last = lastPlci_[controller];
        for (int step = 1; step <= 255; ++step) {
            const uint8_t n = uint8_t((last + step - 1) % 255 + 1);
            const uint16_t plci = uint16_t((n << 8) | controller);
            if (!byPlci(plci)) {
                last = n;
                return plci;
            }
        }
        return 0;
    }

    int newCallId() { return nextCallId_++; }

    Call &add(Call call)
    {
        calls_.push_back(std::move(call));
        return calls_.back();
    }

    // DISCONNECT_RESP: the newest of the application's legs on that PLCI
    // still waiting for it is released.
    void disconnectAnswered(uint32_t address, uint16_t app)
    {
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
            if (it->plci != (address & 0xFFFF))
                continue;
            auto *leg = legOf(*it, app);
            if (leg && leg->disconnectSent && !leg->released) {
                leg->released = true;
                break;
            }
        }
    }

    // Calls whose PLCI is free are forgotten.
    void dropFinished()
    {
        std::erase_if(calls_, [](const Call &c) { return c.plciFree(); });
    }

    void clear() { calls_.clear(); }
    size_t size() const { return calls_.size(); }
    auto begin() { return calls_.begin(); }
    auto end() { return calls_.end(); }
    auto begin() const { return calls_.begin(); }
    auto end() const { return calls_.end(); }

private:
    std::deque<Call> calls_;
    std::map<uint8_t, uint8_t> lastPlci_;  // by controller
    int nextCallId_ = 1;
};

}  // namespace capi::driverside
