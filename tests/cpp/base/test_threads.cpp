#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/sync.h"
#include "base/thread_os.h"
#include "base/threads.h"
#include "console_capture.h"

namespace corvel::threads {
namespace {

// The calling thread's name as the system keeps it, read and given as any other program of that
// system does: POSIX keeps 15 bytes through pthread's calls, Windows the whole name as the thread's
// description.
#ifdef _WIN32
std::string name_in_system() { return os::current_os_name(); }
void give_name_in_system(const std::string& name) { os::name_current(name); }
constexpr const char* kRegistryNameInSystem = "corvel-test-registry";
#else
std::string name_in_system() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}
void give_name_in_system(const std::string& name) { pthread_setname_np(pthread_self(), name.c_str()); }
constexpr const char* kRegistryNameInSystem = "corvel-test-reg";
#endif

bool listed(const std::string& name) {
    auto names = live_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct Report {
    std::string thread, kind, printable;
};

// Installs a recording error reporter for one test.
struct ReporterSpy {
    std::mutex m;
    std::vector<Report> reports;
    ReporterSpy() {
        set_error_reporter([this](const std::string& thread, const ErrorDescription& d) {
            std::lock_guard lk(m);
            reports.push_back({thread, d.kind, d.printable});
        });
    }
    ~ReporterSpy() { set_error_reporter(nullptr); }
};

TEST(Threads, ListedByNameWhileRunningAndGoneAfter) {
    Event release;
    std::string seen_name, os_name;
    auto t = start_daemon("corvel-test-registry", [&] {
        seen_name = current_name();
        os_name = name_in_system();
        release.wait(10.0);
    });
    EXPECT_EQ(t->name(), "corvel-test-registry");
    EXPECT_TRUE(listed("corvel-test-registry"));  // at once, not only once the thread got going
    EXPECT_TRUE(t->is_alive());
    EXPECT_NE(t->ident(), 0u);
    EXPECT_FALSE(t->join(0.02));
    release.set();
    EXPECT_TRUE(t->join(10.0));
    EXPECT_FALSE(t->is_alive());
    EXPECT_FALSE(listed("corvel-test-registry"));
    EXPECT_EQ(seen_name, "corvel-test-registry");
    EXPECT_EQ(os_name, kRegistryNameInSystem);
}

TEST(Threads, MainThreadAndForeignThreadsHaveNames) {
    EXPECT_EQ(current_name(), "MainThread");
    std::string foreign;
    std::thread([&] {
        give_name_in_system("plain-thread");
        foreign = current_name();
    }).join();
    EXPECT_EQ(foreign, "plain-thread");
}

TEST(Threads, EntryCatchesEverythingAndReportsOrdinaryErrors) {
    ReporterSpy spy;
    struct Case {
        const char* name;
        std::function<void()> body;
        bool reported;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"corvel-t-value", [] { throw ValueError("boom"); }, true, "ValueError"},
        {"corvel-t-std", [] { throw std::out_of_range("idx"); }, true, "IndexError"},
        {"corvel-t-int", [] { throw 5; }, true, "UnknownError"},
        {"corvel-t-exit", [] { throw ScriptExit{"Script aborted by user.", 1}; }, false, ""},
        {"corvel-t-fine", [] {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = start_daemon(c.name, c.body);
        ASSERT_TRUE(t->join(10.0));
        EXPECT_FALSE(listed(c.name));
        std::lock_guard lk(spy.m);
        auto it = std::find_if(spy.reports.begin(), spy.reports.end(), [&](const Report& r) { return r.thread == c.name; });
        EXPECT_EQ(it != spy.reports.end(), c.reported);
        if (it != spy.reports.end()) {
            EXPECT_EQ(it->kind, c.kind);
        }
    }
}

TEST(Threads, FailingReporterDoesNotTakeTheProcessDown) {
    set_error_reporter([](const std::string&, const ErrorDescription&) { throw std::runtime_error("reporter broke"); });
    auto t = start_daemon("corvel-t-badrep", [] { throw ValueError("x"); });
    EXPECT_TRUE(t->join(10.0));
    set_error_reporter(nullptr);
}

TEST(Threads, DefaultReporterPrintsLikePython) {
    testing::ConsoleReset reset;
    testing::RecordingSink rec;
    console::set_sink(rec.sink());
    auto t = start_daemon("corvel-t-print", [] { throw KeyError("hp"); });
    ASSERT_TRUE(t->join(10.0));
    ASSERT_TRUE(console::flush(10.0));
    EXPECT_EQ(rec.joined_untagged(), "Exception in thread corvel-t-print:\nTraceback (C++):\n  KeyError: hp\n");
}

TEST(Threads, BodyStateIsReleasedBeforeJoinReturns) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    auto t = start_daemon("corvel-t-state", [token] {});
    token.reset();
    ASSERT_TRUE(t->join(10.0));
    EXPECT_TRUE(watch.expired());
}

TEST(Threads, JoiningItselfIsAnError) {
    std::shared_ptr<Thread> self;
    Event ready;
    std::string error;
    self = start_daemon("corvel-t-self", [&] {
        ready.wait(10.0);
        try {
            self->join(0.01);
        } catch (const RuntimeError& e) {
            error = e.what();
        }
    });
    ready.set();
    ASSERT_TRUE(self->join(10.0));
    EXPECT_EQ(error, "cannot join current thread");
}

}  // namespace
}  // namespace corvel::threads
