#pragma once
// A recording stand-in for the platform's screen-reader library. Its handles own it: a background
// thread of an earlier test may still be speaking through one after that test let the library go.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "speak/speak.h"

namespace corvel::testing {

class FakeSpeechLibrary : public speak::SpeechLibrary, public std::enable_shared_from_this<FakeSpeechLibrary> {
public:
    struct Record {
        std::mutex mu;
        std::vector<std::string> spoken;
        std::vector<std::string> exists_calls;
        std::vector<std::string> loads;
    };

    // Files that exist, as "folder|file name"; a load of one named in fail_load throws OSError.
    std::set<std::string> present;
    std::set<std::string> fail_load;
    // While set, a call through any loaded handle throws; failing_handles names single handles by the
    // number of the load that made them (1 = first load).
    bool handles_fail = false;
    std::set<int> failing_handles;
    // While set, exists() throws (the search as a whole fails).
    bool exists_throws = false;

    std::shared_ptr<Record> record = std::make_shared<Record>();
    // Called with each text as it is spoken, on the speaking thread (set before anything speaks).
    std::function<void(const std::string&)> on_speak;

    static std::string where(const std::filesystem::path& folder, const std::string& name) {
        return folder.string() + "|" + name;
    }

    bool exists(const std::filesystem::path& file) override {
        if (exists_throws) throw RuntimeError("no root");
        std::lock_guard g(record->mu);
        const std::string key = where(file.parent_path(), file.filename().string());
        record->exists_calls.push_back(key);
        return present.count(key) > 0;
    }

    std::unique_ptr<Handle> load(const std::filesystem::path& file) override {
        const std::string key = where(file.parent_path(), file.filename().string());
        {
            std::lock_guard g(record->mu);
            record->loads.push_back(key);
        }
        if (fail_load.count(key)) throw OSError("bad image");
        return std::make_unique<FakeHandle>(shared_from_this(), static_cast<int>(record->loads.size()));
    }

    std::vector<std::string> spoken() const {
        std::lock_guard g(record->mu);
        return record->spoken;
    }

private:
    class FakeHandle : public Handle {
    public:
        FakeHandle(std::shared_ptr<FakeSpeechLibrary> lib, int id) : lib_(std::move(lib)), id_(id) {}
        void speak_text(const std::string& text) override {
            if (lib_->handles_fail || lib_->failing_handles.count(id_)) throw OSError("access violation");
            {
                std::lock_guard g(lib_->record->mu);
                lib_->record->spoken.push_back(text);
            }
            if (lib_->on_speak) lib_->on_speak(text);
        }

    private:
        std::shared_ptr<FakeSpeechLibrary> lib_;
        int id_;
    };
};

// A fake whose first search folder holds the preferred library, so every text is spoken.
inline std::shared_ptr<FakeSpeechLibrary> install_speaking_fake() {
    auto lib = std::make_shared<FakeSpeechLibrary>();
    lib->present.insert(FakeSpeechLibrary::where("C:\\Program Files (x86)\\NVDA", speak::preferred_library_name()));
    speak::set_speech_library_for_tests(lib);
    return lib;
}

}  // namespace corvel::testing
