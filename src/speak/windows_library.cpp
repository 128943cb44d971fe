// The screen reader's controller library on Windows: loaded by its full path alone, its one speak
// function looked up by name and called with the text as UTF-16.
#include <windows.h>

#include "base/errors.h"
#include "platform/windows_support.h"
#include "speak/speak.h"

namespace corvel::speak {

namespace {

// The controller's documented entry point: a NUL-terminated wide text in, a status out (0: spoken).
using SpeakTextFn = unsigned long(__stdcall*)(const wchar_t*);

std::wstring wide(std::string_view utf8) { return platform::win::wide(utf8); }

std::string system_message(DWORD code) {
    return "[WinError " + std::to_string(code) + "] " + platform::win::error_message(code);
}

class LoadedController : public SpeechLibrary::Handle {
public:
    LoadedController(HMODULE module, SpeakTextFn speak) : module_(module), speak_(speak) {}
    ~LoadedController() override { FreeLibrary(module_); }
    LoadedController(const LoadedController&) = delete;
    LoadedController& operator=(const LoadedController&) = delete;

    void speak_text(const std::string& text) override { (void)speak_text_reported(text); }
    bool speak_text_reported(const std::string& text) override { return speak_(wide(text).c_str()) == 0; }

private:
    HMODULE module_;
    SpeakTextFn speak_;
};

class WindowsSpeechLibrary : public SpeechLibrary {
public:
    bool exists(const fs::path& file) override {
        const DWORD a = GetFileAttributesW(file.wstring().c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    // Only a full path loads, and the library's own dependencies come from its folder or the system
    // folder: no search path, so a same-named library in the working folder is never the one loaded.
    std::unique_ptr<Handle> load(const fs::path& file) override {
        if (!file.is_absolute()) throw OSError("not a full path: " + file.string());
        HMODULE module = LoadLibraryExW(file.wstring().c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) throw OSError(system_message(GetLastError()));
        auto speak = reinterpret_cast<SpeakTextFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "nvdaController_speakText")));
        if (speak == nullptr) {
            FreeLibrary(module);
            throw Error("AttributeError", "function 'nvdaController_speakText' not found");
        }
        return std::make_unique<LoadedController>(module, speak);
    }
};

}  // namespace

std::shared_ptr<SpeechLibrary> platform_library() { return std::make_shared<WindowsSpeechLibrary>(); }

}  // namespace corvel::speak
