// Feeds arbitrary header values to the SIP line's own parsing: the caller
// and called numbers, the CANCEL reason and the SDP service check. The
// input holds P-Asserted-Identity, From, Privacy and an SDP body, separated
// by newlines. Nothing may crash, and a number stays a dial string.
#include "capisip/PartyNumbers.h"
#include "capisip/SipMapping.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace capisip;

namespace {

void checkDialString(const std::string &s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#'))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char *>(data), size);
    std::string_view parts[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t end = i == 3 ? in.size() : std::min(in.find('\n', pos), in.size());
        if (pos <= in.size())
            parts[i] = in.substr(std::min(pos, in.size()), end - std::min(pos, in.size()));
        pos = end + 1;
    }
    const CallingParty p = callingParty(parts[0], parts[1], parts[2], "49");
    checkDialString(p.digits);
    if (p.restricted && !p.digits.empty())
        std::abort();
    checkDialString(dialForm(userPartOf(parts[1]), "49"));
    checkDialString(dialForm(parts[0], ""));
    const uint16_t reason = reasonForCancel(parts[2]);
    if (reason != kReasonNormalClearing && reason != kReasonAnsweredElsewhere)
        std::abort();
    const uint16_t cip = cipForOffer(parts[3]);
    if (cip != 16 && cip != 17)
        std::abort();
    return 0;
}
