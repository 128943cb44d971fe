// The agent link's costs: a request round trip through agentlink::call against a raw loopback
// ping-pong on the same kind of connection, and parsing a 500-record entity snapshot.
//
//   build/bench/bench_agentlink --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// The peer is an in-process echo agent that answers every request with "<id> OK pong".
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agentlink/agentlink.h"
#include "wire/wire.h"
#include "config/config.h"

namespace {

namespace al = corvel::agentlink;

// Answers the greetings like the agent and every request line with "<id> OK pong".
class EchoAgent {
public:
    EchoAgent() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] {
            for (;;) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::thread([c] { serve(c); }).detach();
            }
        }).detach();
    }
    int port() const { return port_; }

private:
    static void serve(int c) {
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string buf;
        char tmp[4096];
        bool greeted = false;
        for (;;) {
            ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
            if (n <= 0) break;
            buf.append(tmp, static_cast<size_t>(n));
            size_t nl;
            std::string out;
            while ((nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (!greeted) {
                    greeted = true;
                    out += line == "HELLO events" ? "READY events bench\n" : "READY rpc bench\n";
                    continue;
                }
                out += line.substr(0, line.find(' ')) + " OK pong\n";
            }
            if (!out.empty()) ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
        }
        ::close(c);
    }
    int fd_;
    int port_;
};

// The echo agent, made once; the link's log lines go to the program's scratch root (scratch_root.cpp),
// which is removed at exit.
EchoAgent& agent() {
    static EchoAgent* a = [] {
        auto* e = new EchoAgent;
        corvel::config::set("agent_host", std::string("127.0.0.1"));
        corvel::config::set("agent_port", static_cast<int64_t>(e->port()));
        return e;
    }();
    return *a;
}

// A raw client connection: blocking, no coalescing, greeting done.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        round_trip("HELLO rpc\n");
    }
    ~RawClient() { ::close(fd_); }
    // Sends one line and reads up to the reply's line feed.
    void round_trip(std::string_view line) {
        ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
        char tmp[256];
        for (;;) {
            ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0 || tmp[n - 1] == '\n') return;
        }
    }

private:
    int fd_;
};

void attach() {
    agent();
    if (!al::is_attached()) al::start();
}

void BM_RawPingPong(benchmark::State& state) {
    RawClient raw(agent().port());
    for (auto _ : state) raw.round_trip("1 ping\n");
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

void BM_CallRoundTrip(benchmark::State& state) {
    attach();
    for (auto _ : state) {
        auto r = al::call("ping", {}, 4.0);
        if (!r) state.SkipWithError("the echo agent did not answer");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CallRoundTrip)->UseRealTime();

// Both in one loop, alternating in batches, so both see the same machine state; reports the median
// of the per-batch time ratios call / raw.
void BM_RoundTripRatio(benchmark::State& state) {
    attach();
    RawClient raw(agent().port());
    constexpr int kBatch = 200;
    std::vector<double> ratios;
    using clk = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clk::now();
        for (int i = 0; i < kBatch; ++i) raw.round_trip("1 ping\n");
        auto t1 = clk::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(al::call("ping", {}, 4.0));
        auto t2 = clk::now();
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                         std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["median_ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_RoundTripRatio)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// The payload bench/snapshot_parse.py builds, record for record.
std::string snapshot_payload(int records) {
    std::string s = "SELF\x02" "152000\x02" "98000";
    for (int i = 0; i < records; ++i) {
        int kind = i % 4 == 3 ? 3 : 8;
        std::string name = i % 25 == 0 ? "Iron Chest" : "Forest Wolf " + std::to_string(i);
        int hp = i % 50 == 7 ? 0 : 1000 + i * 7;
        s += "\x01" "E\x02" + std::to_string(70000 + i) + "\x02" + std::to_string(kind) + "\x02" + std::to_string(hp) +
             "\x02" + std::to_string(120000 + i * 131) + "\x02" + std::to_string(98000 - i * 77) + "\x02" + name;
    }
    return s;
}

void BM_SnapshotParse500(benchmark::State& state) {
    const std::string payload = snapshot_payload(500);
    for (auto _ : state) {
        auto snap = corvel::wire::parse_snapshot(payload);
        if (!snap || snap->mobs.empty()) state.SkipWithError("payload did not parse");
        benchmark::DoNotOptimize(snap);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_SnapshotParse500)->Unit(benchmark::kMicrosecond);

}  // namespace
