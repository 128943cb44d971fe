// The two archives that come from the service: the map bundle (gzip tar) and the update (zip).
#include <map>
#include <string>

#include "cloud/bundle.h"
#include "cloud/transport.h"
#include "fuzz_input.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvel;
    static const std::map<std::string, std::string, std::less<>> wanted = {
        {"1200 Reed Marsh.wall", std::string(64, '0')}, {"index.json", std::string(64, 'a')}};
    const auto in = fuzz::split(data, size, 2);
    try {
        if (in.selector == 0) {
            (void)cloud::extract_bundle(in.bytes, fuzz::scratch() / "bundle", wanted);
        } else {
            const auto archive = fuzz::scratch_file("update.zip", in.bytes);
            (void)updater::detail::first_bad_member(archive, updater::detail::steady_now() + 10.0, 1 << 24);
        }
    } catch (const cloud::Failure&) {  // an archive that does not read: the readers' own refusal
    }
    return 0;
}
