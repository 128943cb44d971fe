// The agent's line protocol: token decoding, replies, events, the ready line and the records of the
// state reads (snapshot, identity, position, HP, map id).
#include "fuzz_input.h"
#include "wire/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    const auto in = fuzz::split(data, size, 11);
    switch (in.selector) {
        case 0: (void)wire::dec(in.bytes); break;
        case 1: (void)wire::utf8_replace(in.bytes); break;
        case 2: (void)wire::classify_reply(in.bytes, "7"); break;
        case 3: (void)wire::parse_event(in.bytes); break;
        case 4: (void)wire::ready_version(in.bytes); break;
        case 5: (void)wire::parse_snapshot(in.bytes); break;
        case 6: (void)wire::parse_whoami(in.bytes); break;
        case 7: (void)wire::parse_playerpos(in.bytes); break;
        case 8: (void)wire::parse_playerhp(in.bytes); break;
        case 9: (void)wire::parse_mapid(in.bytes); break;
        case 10: (void)wire::parse_int_field(in.bytes); break;
    }
    return 0;
}
