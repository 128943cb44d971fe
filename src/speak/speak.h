#pragma once
// Speech for the user through the screen reader's controller library (NVDA's
// "nvdaController_speakText"). The library is looked for once per process and kept; when none can be
// used, the user is told once on the console and every text is printed as "[speak] <text>" instead.
//
//   speak::speak("Repair done.");
//
// The platform's part (finding a file, loading a library, calling it) sits behind SpeechLibrary so
// the search can run anywhere; without a platform loader (a machine without Windows) no candidate
// loads and speech falls back to the console.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace corvel::speak {

namespace fs = std::filesystem;

class SpeechLibrary {
public:
    // One loaded controller library.
    class Handle {
    public:
        virtual ~Handle() = default;
        // Hands the text (UTF-8; the platform passes it on as a wide string, unchanged) to the screen
        // reader. The status code is not examined; a failing call throws.
        virtual void speak_text(const std::string& text) = 0;
        // The same, answering whether the reader reported the text spoken (a controller's status of
        // 0); a library that reports nothing counts as spoken.
        virtual bool speak_text_reported(const std::string& text) {
            speak_text(text);
            return true;
        }
    };

    virtual ~SpeechLibrary() = default;
    virtual bool exists(const fs::path& file) = 0;
    // Loads the library by its full path and looks up its speak function; throws on failure (the
    // error's kind names the failure in the console notice).
    virtual std::unique_ptr<Handle> load(const fs::path& file) = 0;
};

// Never fails because of the screen reader or the library; only a console write can throw.
void speak(std::string_view text);
// The last text the calling thread asked to be spoken ("" when none): a flow that says why it stops
// the run says it on its own thread just before.
std::string last_spoken_on_this_thread();

// What became of one text: the reader spoke it, the library took it but the reader did not speak it
// (not running), or there is no usable library and it went to the console.
enum class Delivery { delivered, undelivered, console };
Delivery speak_delivered(std::string_view text);

// Whether the search found no usable library and no reader has taken a text since. Final for a
// library of files (a test's); the platform's own reader, away at the search (its channel down at the
// first text), ends it when it takes a later text.
bool speech_missing();

// "nvdaControllerClient64.dll" in a 64-bit process, "nvdaControllerClient32.dll" in a 32-bit one.
std::string preferred_library_name();

// This build's own loader of controller libraries: on Windows it loads a library by its full path
// alone (windows_library.cpp); elsewhere files are found but none loads (library_posix.cpp).
std::shared_ptr<SpeechLibrary> platform_library();

// Tests: use this library from now on and forget any kept handle or earlier verdict; nullptr puts
// the platform's own library back.
void set_speech_library_for_tests(std::shared_ptr<SpeechLibrary> library);

}  // namespace corvel::speak
