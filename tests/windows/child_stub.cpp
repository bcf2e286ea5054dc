// A child program for the Windows check: answers the way the simulator does (an address on the
// first line), then its process id and each of its arguments on a line of UTF-8, and ends when
// its input closes; with "--ignore-input" it never ends by itself.
#include <windows.h>

#include <string>

namespace {

void write_line(const std::wstring& text) {
    std::string utf8(
        static_cast<std::size_t>(WideCharToMultiByte(
            CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                        static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8 += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    write_line(L"http://127.0.0.1:18080");
    write_line(L"pid " + std::to_wstring(GetCurrentProcessId()));
    bool ignore_input = false;
    for (int i = 1; i < argc; ++i) {
        write_line(argv[i]);
        if (std::wstring(argv[i]) == L"--ignore-input") ignore_input = true;
    }
    if (ignore_input) Sleep(INFINITE);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {
    }
    return 0;
}
