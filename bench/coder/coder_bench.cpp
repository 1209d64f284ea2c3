// Goal: encoding plus decoding a CONNECT_IND with numbers and subaddresses
// at two million messages per second or more on one core.
#include "capi/wire/CapiMessage.h"
#include "capi/wire/CapiNumbers.h"

#include <benchmark/benchmark.h>

using namespace capi;

namespace {

// Builds one fixed CONNECT_IND, with both party numbers and both subaddresses set, once per
// benchmark, so the timed loops measure only coding and not this setup.
struct ConnectInd {
    CallingPartyInfo Calling;
    CalledPartyInfo Called;
    CapiMessage Msg;
    uint8_t Bc[4] = {3, 0x80, 0x90, 0xA3};

    ConnectInd()
    {
        Calling.Number = "0301234567";
        Calling.NumberType = ntNational;
        Calling.NumberPlan = npISDN;
        Calling.Screening = siNetwork;
        Calling.Subaddress = std::string("12");
        Calling.SubaddrType = stUserEVEN;
        Called.Number = "9876543";
        Called.NumberPlan = npISDN;
        Called.Subaddress = std::string("34");
        // Msg is cleared first, so every field not set below starts from whatever state Clear
        // leaves.
        Msg.Clear();
        Msg.ApplID = 1;
        Msg.Command = cmdCONNECT;
        Msg.Subcommand = subIND;
        Msg.MessageNumber = 0x42;
        Msg.Address = 0x0101;
        Msg.CIPValue = 16;
        // The four party fields come from the info objects' struct builders, so the encoded
        // message holds numbers and subaddresses in the form those builders produce.
        Msg.CallingPartyNumber = Calling.callingNumberStruct();
        Msg.CallingPartySubaddress = Calling.subaddressStruct();
        Msg.CalledPartyNumber = Called.calledNumberStruct();
        Msg.CalledPartySubaddress = Called.subaddressStruct();
        Msg.BC = Bc;
    }
};

void BM_ConnectIndEncodeDecode(benchmark::State &state)
{
    ConnectInd ind;
    uint8_t wire[kMessageBufferSize];
    CapiMessage back;
    // Each iteration encodes into wire and decodes the n bytes back into back. DoNotOptimize on
    // the result and on the calling number, plus ClobberMemory, keep the compiler from dropping
    // either half.
    for (auto _ : state) {
        size_t n = EncodeMessage(ind.Msg, wire, sizeof wire);
        benchmark::DoNotOptimize(DecodeMessage(wire, n, back));
        benchmark::DoNotOptimize(back.CallingPartyNumber);
        benchmark::ClobberMemory();
    }
    // One item is one encode-decode pair, so the reported rate is messages per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConnectIndEncodeDecode);

// What the message thread does next with a received CONNECT_IND.
void BM_ConnectIndDecodeNumbers(benchmark::State &state)
{
    ConnectInd ind;
    uint8_t wire[kMessageBufferSize];
    // Encoding happens once, outside the loop, so only decoding and number parsing are timed.
    size_t n = EncodeMessage(ind.Msg, wire, sizeof wire);
    CapiMessage msg;
    CallingPartyInfo calling;
    CalledPartyInfo called;
    for (auto _ : state) {
        DecodeMessage(wire, n, msg);
        // The same calling and called objects are reused on every iteration, so each decode
        // overwrites the previous one's values.
        calling.decodeCallingNumber(msg.CallingPartyNumber);
        calling.decodeSubaddress(msg.CallingPartySubaddress);
        called.decodeCalledNumber(msg.CalledPartyNumber);
        called.decodeSubaddress(msg.CalledPartySubaddress);
        benchmark::DoNotOptimize(calling.Number.data());
        benchmark::DoNotOptimize(called.Number.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConnectIndDecodeNumbers);

}  // namespace

BENCHMARK_MAIN();
