// Readiness notices for the socket list: Winsock posts a window message to
// a message-only window of the watching thread when data arrives on a
// watched handle, the peer closes it or urgent data comes.  The event loop
// drains them in each pass, so a pass looks only at the handles something
// happened to instead of asking each one.
#include <windows.h>

#include "platform/platform_imports.h"

#include "platform/platform_sockets.h"

namespace vexa::winsock {

VEXA_LAZY_IMPORT(User32, CreateWindowExW)
VEXA_LAZY_IMPORT(User32, DefWindowProcW)
VEXA_LAZY_IMPORT(User32, PeekMessageW)
VEXA_LAZY_IMPORT(User32, RegisterClassW)

namespace {

constexpr UINT kNotice = WM_APP + 0x5E;
constexpr long kReadEvents = 0x01 /* FD_READ */ | 0x04 /* FD_OOB */ | 0x20 /* FD_CLOSE */;

HWND sWindow;
bool sUnavailable;

LRESULT CALLBACK NoticeProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return lazy::DefWindowProcW(window, message, w, l);
}

HWND NoticeWindow() {
    if (sWindow || sUnavailable) return sWindow;
    sUnavailable = true;
    if (!gNetworkHelpers.WSAAsyncSelect) return nullptr;
    WNDCLASSW wc{};
    wc.lpfnWndProc = NoticeProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VexaSocketNotices";
    if (!lazy::RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    sWindow = lazy::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    sUnavailable = sWindow == nullptr;
    return sWindow;
}

}  // namespace

bool WatchHandle(Handle fd) {
    HWND window = NoticeWindow();
    if (!window || fd == kNoHandle) return false;
    using AsyncSelect = int(__stdcall *)(uintptr_t, HWND, UINT, long);
    return reinterpret_cast<AsyncSelect>(gNetworkHelpers.WSAAsyncSelect)(uintptr_t(fd), window, kNotice,
                                                                         kReadEvents) == 0;
}

void TakeNotices(std::vector<Handle> &noticed) {
    if (!sWindow) return;
    MSG message;
    // PM_NOYIELD: Wine gives up the processor when a peek finds nothing,
    // which on a busy machine costs a whole time slice per pass.
    while (lazy::PeekMessageW(&message, sWindow, kNotice, kNotice, PM_REMOVE | PM_NOYIELD))
        noticed.push_back(Handle(message.wParam));
}

}  // namespace vexa::winsock
