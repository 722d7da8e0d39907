/* Play.exe: the autorun program of an MP3 CD. Opens playlist.m3u, which lies beside this program
   on the disc, with the computer's default player. */
#include <windows.h>

/* After windows.h, which it needs. */
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    (void)instance;
    (void)previous;
    (void)command;
    if (length == 0 || length >= MAX_PATH) return 1;
    /* Cut the program's own name: what is left is its folder, with its final backslash. */
    while (length > 0 && path[length - 1] != L'\\') --length;
    static const wchar_t playlist[] = L"playlist.m3u";
    if (length + sizeof playlist / sizeof playlist[0] > MAX_PATH) return 1;
    for (DWORD i = 0; i < sizeof playlist / sizeof playlist[0]; ++i) path[length + i] = playlist[i];
    return (INT_PTR)ShellExecuteW(NULL, L"open", path, NULL, NULL, show) > 32 ? 0 : 1;
}
