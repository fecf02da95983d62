// Asks a program to close the way Windows does when the user closes its main window: posts
// WM_CLOSE to the top-level window with the given title, and to nothing else.
//     CloseWindow.exe <window title>
// Exit code 0 once the message is posted, 1 when no such window exists.
#include <windows.h>

int wmain (int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    auto* window = FindWindowW (nullptr, argv[1]);
    return window != nullptr && PostMessageW (window, WM_CLOSE, 0, 0) ? 0 : 1;
}
