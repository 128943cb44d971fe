#include "patrol/hunt_ledger.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "base/state_resets.h"

namespace corvel::patrol {

namespace {

// Past this the band is 60 whatever the number; the clamp only keeps the cast defined.
constexpr double kTilesLimit = 1e18;

void close_open(internal::State& s, bool won) {  // ledger_mu held
    if (!s.hunt_cur) return;
    auto& counts = s.hunt_ledger[hunt_band(s.hunt_cur->tiles)];
    ++counts[won ? 0 : 1];
    s.hunt_cur.reset();
}

}  // namespace

long long hunt_band(long long tiles) {
    const long long floor_tens = tiles >= 0 ? tiles / 10 : -((-tiles + 9) / 10);
    return std::min(60LL, floor_tens * 10);
}

void note_hunt_start(std::string_view mob_id, double tiles) {
    if (!std::isfinite(tiles)) return;
    const long long t = static_cast<long long>(std::clamp(tiles, -kTilesLimit, kTilesLimit));
    auto& s = internal::state();
    std::lock_guard g(s.ledger_mu);
    if (s.hunt_cur && s.hunt_cur->id != mob_id) ++s.hunt_abandoned;
    s.hunt_cur = HuntApproach{std::string(mob_id), t};
}

void note_hunt_start(long long mob_id, double tiles) { note_hunt_start(std::to_string(mob_id), tiles); }

void note_hunt_end(std::optional<std::string_view> mob_id, bool won) {
    auto& s = internal::state();
    std::lock_guard g(s.ledger_mu);
    if (!s.hunt_cur) return;
    if (mob_id && *mob_id != s.hunt_cur->id) return;
    close_open(s, won);
}

void note_hunt_end(long long mob_id, bool won) {
    const std::string id = std::to_string(mob_id);
    note_hunt_end(std::optional<std::string_view>(id), won);
}

void note_hunt_won() { note_hunt_end(std::nullopt, true); }

std::string hunt_ledger_line() {
    const HuntLedger l = hunt_ledger();
    if (l.bands.empty()) return {};
    long long won = 0;
    long long lost = 0;
    std::vector<std::string> parts;
    for (const auto& [band, c] : l.bands) {
        won += c[0];
        lost += c[1];
        const long long n = c[0] + c[1];
        if (n >= 5) {
            parts.push_back(std::to_string(band) + "-" + std::to_string(band + 9) + "t " + std::to_string(100 * c[0] / n) +
                            "% (" + std::to_string(n) + ")");
        }
    }
    const long long total = won + lost;
    if (total < 20) return {};
    std::string by_band;
    for (const auto& p : parts) by_band += (by_band.empty() ? "" : ", ") + p;
    if (by_band.empty()) by_band = "no band has 5 yet";
    return "approaches that ended in OUR kill: " + std::to_string(100 * won / total) + "% of " + std::to_string(total) +
           ", " + std::to_string(l.abandoned) + " abandoned for a better target \xE2\x80\x94 by distance: " + by_band;
}

HuntLedger hunt_ledger() {
    auto& s = internal::state();
    std::lock_guard g(s.ledger_mu);
    return HuntLedger{s.hunt_cur, s.hunt_ledger, s.hunt_abandoned};
}

namespace detail {
void reset_hunt_ledger() {
    auto& s = internal::state();
    std::lock_guard g(s.ledger_mu);
    s.hunt_cur.reset();
    s.hunt_ledger.clear();
    s.hunt_abandoned = 0;
}
}  // namespace detail

CORVEL_STATE_RESETS("patrol", nullptr, detail::reset_hunt_ledger)

}  // namespace corvel::patrol
