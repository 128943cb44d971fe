#include "speak/speak.h"
#include "base/state_resets.h"
#include "speak/reader_answers.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "platform/platform.h"
#include "root/root.h"

namespace corvel::speak {

namespace {

// The platform's own screen-reader service (on this machine: the stand-in desktop's speech
// recorder). A call it does not deliver counts as a failing library call.
class PlatformHandle : public SpeechLibrary::Handle {
public:
    void speak_text(const std::string& text) override { (void)speak_text_reported(text); }
    bool speak_text_reported(const std::string& text) override {
        auto status = platform::get().speak_text(text);
        if (!status) throw OSError("the screen reader did not take the text");
        return *status == 0;
    }
};

struct SpeakState {
    std::mutex mu;  // guards the pointers only; never held across a library call or a console write
    std::shared_ptr<SpeechLibrary> library;
    bool library_for_tests = false;  // a test's library: the platform's service is not asked
    std::shared_ptr<SpeechLibrary::Handle> handle;  // the kept library, once one has spoken
    std::atomic<bool> missing{false};
    std::atomic<double> spoke_at{0.0}, refused_at{0.0};  // the reader's own latest answers
    std::vector<std::pair<double, std::string>> refused_texts;  // under mu: the latest refused, newest last
    // A library (or the platform's service) has taken a text: from then on a call that fails is that
    // library failing once, never "no library", and the next text tries again.
    bool found = false;
    bool failure_told = false;  // the current run of failing calls has had its console notice
    // Bumped when the library is replaced: a call that began before the change found its handle, or
    // found nothing, in the old library, and that must not become the new library's answer.
    std::uint64_t generation = 0;
};

SpeakState& speak_state() {
    static SpeakState& s = *new SpeakState;  // never destroyed: daemon threads may speak during exit
    return s;
}

std::shared_ptr<SpeechLibrary> current_library() {
    SpeakState& s = speak_state();
    std::lock_guard g(s.mu);
    if (!s.library) s.library = platform_library();
    return s.library;
}

std::string other_library_name(const std::string& preferred) {
    return preferred == "nvdaControllerClient64.dll" ? "nvdaControllerClient32.dll" : "nvdaControllerClient64.dll";
}

std::vector<fs::path> search_folders(const fs::path& root) {
    return {
        fs::path("C:\\Program Files (x86)\\NVDA"),
        fs::path("C:\\Program Files\\NVDA"),
        root.parent_path() / "corvel_english",
        root,
        root.parent_path(),
    };
}

struct SearchResult {
    bool spoken = false;      // a library loaded and took the text
    bool delivered = false;   // and the reader reported it spoken
    bool loaded = false;      // some candidate loaded: a library is there, even if its call failed
    std::string preferred;
    fs::path root;
    std::vector<std::string> tried;
};

// A library took a text: keep it (unless the library was replaced meanwhile) and end any run of failures.
void note_found(std::shared_ptr<SpeechLibrary::Handle> handle, std::uint64_t generation) {
    SpeakState& s = speak_state();
    std::lock_guard g(s.mu);
    if (s.generation != generation) return;
    s.handle = std::move(handle);
    s.found = true;
    s.failure_told = false;
    s.missing.store(false);  // the platform's reader, away at the search, has come back
}

// Tries every candidate in order; the first one that loads and speaks the text is kept.
SearchResult search(SpeechLibrary& library, const std::string& text, std::uint64_t generation) {
    SearchResult r;
    r.root = root::bot_root();
    r.preferred = preferred_library_name();
    const auto folders = search_folders(r.root);
    for (const std::string& name : {r.preferred, other_library_name(r.preferred)}) {
        for (const fs::path& folder : folders) {
            const fs::path file = folder / name;
            if (!library.exists(file)) continue;
            try {
                std::shared_ptr<SpeechLibrary::Handle> handle = library.load(file);
                r.loaded = true;
                r.delivered = handle->speak_text_reported(text);
                note_found(handle, generation);
                r.spoken = true;
                return r;
            } catch (const std::exception&) {
                r.tried.push_back(name + " in " + folder.string() + " (" + describe_current().kind + ")");
            }
        }
    }
    return r;
}

}  // namespace

std::string preferred_library_name() {
    return "nvdaControllerClient" + std::to_string(sizeof(void*) * 8) + ".dll";
}

CORVEL_HOOK(reader_refused_hook, void(), [] {})

bool speech_missing() { return speak_state().missing.load(); }

double reader_spoke_at() { return speak_state().spoke_at.load(); }
double reader_refused_at() { return speak_state().refused_at.load(); }

void note_reader_gone() { speak_state().refused_at.store(clock::monotonic()); }

std::vector<std::string> refused_texts_since(double since) {
    std::vector<std::string> out;
    std::lock_guard g(speak_state().mu);
    for (const auto& [at, text] : speak_state().refused_texts)
        if (at > since) out.push_back(text);
    return out;
}

namespace {
thread_local std::string t_last_spoken;
}  // namespace

void speak(std::string_view text_view) {
    t_last_spoken = std::string(text_view);
    (void)speak_delivered(text_view);
}

std::string last_spoken_on_this_thread() { return t_last_spoken; }

namespace {
Delivery speak_deliver_once(std::string_view text_view);
}  // namespace

Delivery speak_delivered(std::string_view text_view) {
    const Delivery d = speak_deliver_once(text_view);
    if (d == Delivery::delivered) speak_state().spoke_at.store(clock::monotonic());
    if (d == Delivery::undelivered) {
        const double now = clock::monotonic();
        {
            std::lock_guard g(speak_state().mu);
            auto& kept = speak_state().refused_texts;
            // A text refused again is one loss, kept at its latest: repeats never push out the alarm before them.
            std::erase_if(kept, [&](const auto& entry) { return entry.second == text_view; });
            kept.emplace_back(now, std::string(text_view));
            if (kept.size() > REFUSED_TEXTS_KEPT) kept.erase(kept.begin());
        }
        speak_state().refused_at.store(now);
        try {
            reader_refused_hook()();
        } catch (const std::exception&) {
            // the refusal is noted above; whoever watches for it reads it there too
        }
    }
    return d;
}

namespace {
Delivery speak_deliver_once(std::string_view text_view) {
    SpeakState& s = speak_state();
    const std::string text(text_view);

    std::shared_ptr<SpeechLibrary::Handle> kept;
    std::uint64_t generation = 0;
    {
        std::lock_guard g(s.mu);
        kept = s.handle;
        generation = s.generation;
    }
    // "Nothing can speak" is learned only for the library this call searched.
    auto learn_missing = [&s, generation] {
        std::lock_guard g(s.mu);
        if (s.generation == generation) s.missing.store(true);
    };
    if (kept) {
        try {
            return kept->speak_text_reported(text) ? Delivery::delivered : Delivery::undelivered;
        } catch (const std::exception&) {
            // The kept library broke: drop it and look again within this call. Silent: a fresh load
            // speaks the text, and when none works the "CANNOT SPEAK" notice below says so.
            std::lock_guard g(s.mu);
            if (s.handle == kept) s.handle.reset();
        }
    }

    bool ask_platform = false;
    {
        std::lock_guard g(s.mu);
        ask_platform = !s.library_for_tests;
    }
    // The platform's reader is asked at every text that has no kept library, even after a search found
    // no library file: a reader whose channel was down at the first text (an outage at the start) is a
    // call that failed, and the next text reopens the channel. Its connection attempts are throttled.
    if (ask_platform) {
        try {
            auto handle = std::make_shared<PlatformHandle>();
            const bool delivered = handle->speak_text_reported(text);
            note_found(std::move(handle), generation);
            return delivered ? Delivery::delivered : Delivery::undelivered;
        } catch (const std::exception&) {  // a first choice that is not there means "look further", not a fault
        }
    }

    if (s.missing.load()) {
        console::print("[speak] " + text);
        return Delivery::console;
    }

    std::string notice;
    try {
        const SearchResult r = search(*current_library(), text, generation);
        if (r.spoken) return r.delivered ? Delivery::delivered : Delivery::undelivered;
        bool found_before = false, told = false;
        {
            std::lock_guard g(s.mu);
            found_before = s.found && s.generation == generation;
            told = s.failure_told;
            if (r.loaded || found_before) s.failure_told = true;
        }
        if (r.loaded || found_before) {
            // A library is there and failed this call (a reader restarting, the channel to it down): the
            // text goes to the console and the next text tries the library again.
            if (!told) {
                notice = "[speak] the screen reader did not take this text; the next one tries again.\n";
                for (const auto& record : r.tried) notice += "[speak]   tried " + record + "\n";
            }
        } else {
            learn_missing();
            notice = "[speak] CANNOT SPEAK \u2014 no usable " + r.preferred +
                     " was found, so messages will only appear here in the log.\n";
            for (const auto& record : r.tried) notice += "[speak]   tried " + record + "\n";
            notice += "[speak]   put " + r.preferred + " in " + r.root.string() + "\n";
        }
    } catch (const std::exception&) {
        learn_missing();
        notice = "[speak] CANNOT SPEAK \u2014 speech setup failed: " + describe_current().printable + "\n";
    }
    // Outside the guard: a failing console write is the caller's to see.
    console::write(notice + "[speak] " + text + "\n");
    return Delivery::console;
}
}  // namespace

void set_speech_library_for_tests(std::shared_ptr<SpeechLibrary> library) {
    SpeakState& s = speak_state();
    std::lock_guard g(s.mu);
    s.library_for_tests = library != nullptr;
    s.library = std::move(library);
    s.handle.reset();
    s.missing.store(false);
    s.found = false;
    s.failure_told = false;
    s.spoke_at.store(0.0);
    s.refused_at.store(0.0);
    s.refused_texts.clear();
    ++s.generation;
}

// A test's library, and what the reader answered (the library found, the texts it refused).
CORVEL_STATE_RESETS("speak", nullptr, [] { set_speech_library_for_tests(nullptr); })

}  // namespace corvel::speak
