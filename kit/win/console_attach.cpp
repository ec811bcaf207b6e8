// A GUI-subsystem program gets no console window of its own, so one started
// from Explorer or the Start menu shows only its canvas. Started from a
// console (cmd, PowerShell), it attaches to that console before main runs,
// so that what it writes on stdout and stderr appears there, as a console
// program's would. A stream that the process inherited already (redirected
// to a file or a pipe, or a console handle) is kept as it is.
//
// Linked into each program's .exe by the build (cmake/windows_program.cmake),
// not through the kit's library, since nothing calls it: its initializer
// runs first of all (priority 101), before the kit's own initializers,
// which may print --help.
//
// Thread rules: runs once, before main, on the process's only thread.
#include <windows.h>

#include <io.h>

#include <cstdio>

namespace {

// True when a standard handle names something the process inherited: a
// file, a pipe, a console.
bool usable(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Points the C stream (stdout or stderr) and the system's standard handle
// `which` at the console's output. The standard handle may also be read
// (GetConsoleMode, for the kit's wide text); the stream's is opened for
// writing. With no descriptor of its own, the stream gets one here too.
void useConsoleOutput(DWORD which, std::FILE* stream, int fd) {
    if (std::freopen("CONOUT$", "w", stream) == nullptr) return;
    if (_fileno(stream) != fd) _dup2(_fileno(stream), fd);  // writes by the number 1 or 2
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) SetStdHandle(which, console);
}

__attribute__((constructor(101))) void attachToStartingConsole() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const bool keepOutput = usable(output);
    const bool keepError = usable(error);
    if (keepOutput && keepError) return;
    // Fails when the parent has no console (Explorer): nothing to do then.
    // "Access denied" says the process has a console already (Wine gives
    // its GUI programs their parent's), which serves as well.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    // Attaching may set the standard handles to the console's; inherited
    // ones win.
    if (keepOutput) {
        SetStdHandle(STD_OUTPUT_HANDLE, output);
    } else {
        useConsoleOutput(STD_OUTPUT_HANDLE, stdout, 1);
    }
    if (keepError) {
        SetStdHandle(STD_ERROR_HANDLE, error);
    } else {
        useConsoleOutput(STD_ERROR_HANDLE, stderr, 2);
    }
}

}  // namespace
