// Threads as Windows sees them: thread ids (Python's threading.get_ident() there), and descriptions as
// names. SetThreadDescription and GetThreadDescription came with Windows 10 1607; they are looked up
// when first needed, so the engine still starts on a system without them (the names are then absent).
#include "base/thread_os.h"

#include <windows.h>

#include <pthread.h>

#include <string>

namespace corvel::threads::os {

namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename F>
F kernel_function(const char* name) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return "";
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

// A thread's thread_local objects must be destroyed before its thread_local storage is freed. With
// GCC's emulated thread-local storage on Windows both happen in destructors of pthread keys, run in
// the order the keys were made: the storage's key comes with the first thread_local the process
// touches, the objects' key with the first object registered for destruction, after its storage. So
// every thread that ended destroyed its objects in freed memory (a crash as a thread ended). One empty
// registration before any other initialiser of the program makes the objects' key first.
extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso_handle);

void nothing_at_thread_exit(void*) {}

struct ThreadExitKeyFirst {
    ThreadExitKeyFirst() { __cxa_thread_atexit(nothing_at_thread_exit, nullptr, nullptr); }
};
__attribute__((init_priority(101))) const ThreadExitKeyFirst g_thread_exit_key_first;

// The thread that ran the program's static initialisers: the main thread of a program, and the thread
// that loaded the module into a Python (its main thread, as imports go).
const DWORD g_main_thread = ::GetCurrentThreadId();

}  // namespace

void name_current(const std::string& name) {
    static const SetDescription set = kernel_function<SetDescription>("SetThreadDescription");
    if (set != nullptr) set(::GetCurrentThread(), wide(name).c_str());
}

std::string current_os_name() {
    static const GetDescription get = kernel_function<GetDescription>("GetThreadDescription");
    if (get == nullptr) return "";
    PWSTR text = nullptr;
    if (FAILED(get(::GetCurrentThread(), &text)) || text == nullptr) return "";
    std::string name = utf8(text);
    ::LocalFree(text);
    return name;
}

std::uint64_t current_ident() { return ::GetCurrentThreadId(); }

std::uint64_t ident_of(std::thread& t) {
    // std::thread here is a winpthreads thread: its Win32 handle tells the thread id.
    HANDLE h = pthread_gethandle(t.native_handle());
    return h != nullptr ? ::GetThreadId(h) : 0;
}

long current_native_id() { return static_cast<long>(::GetCurrentThreadId()); }

bool is_main_thread() { return ::GetCurrentThreadId() == g_main_thread; }

}  // namespace corvel::threads::os
