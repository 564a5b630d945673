/*
 * Bridges C++ to the browser: JavaScript bodies do the work in the page, and thin C++ wrappers
 * turn strings and booleans into the numbers and memory addresses that can cross. Keys travel the
 * other way as one tab-separated string, which takeKey splits. Calls that await a promise suspend
 * the C++ stack until it settles; the others finish without giving the browser the thread.
 */
#include "console/platform/web/page.h"

#include <emscripten.h>

// Each call reaches the page's object handed to the module (page.js).
EM_JS(double, consolePageNow, (), { return performance.now(); });
// A null or empty key returns 0 and leaves the buffer unwritten. stringToUTF8 writes at most
// `size` bytes, terminator included, so a longer entry is cut.
EM_JS(int, consolePageTakeKey, (char* buffer, int size), {
    const key = Module.page.takeKey();
    if (!key) return 0;
    stringToUTF8(key, buffer, size);
    return 1;
});
EM_JS(void, consolePageOpenGraphics, (const void* palette), { Module.page.openGraphics(Module, palette); });
EM_JS(void, consolePagePicture, (const void* pixels), { Module.page.picture(pixels); });
EM_JS(void, consolePageCloseGraphics, (), { Module.page.closeGraphics(); });
EM_JS(int, consolePagePicturePending, (), { return Module.page.picturePending() ? 1 : 0; });
EM_ASYNC_JS(void, consolePageNextFrame, (), { await Module.page.nextFrame(); });
EM_JS(void, consolePageShoot, (), { Module.page.shoot(); });
EM_JS(void, consolePageTextPicture, (const void* pixels, const void* palette, const char* rows),
      { Module.page.textPicture(Module, pixels, palette, UTF8ToString(rows)); });
EM_JS(int, consolePageAudioRunning, (), { return Module.page.audioRunning() ? 1 : 0; });
// The address counts bytes and HEAPF32 counts floats, hence the shift: address 4096 with 256
// samples gives elements 1024 up to 1280. subarray is a view, not a copy, so it shows whatever
// that memory holds later.
EM_JS(void, consolePagePlay, (const float* samples, int count, double start),
      { Module.page.play(HEAPF32.subarray(samples >> 2, (samples >> 2) + count), start); });
// Samples of two bytes shift by one: address 4096 is element 2048.
EM_JS(void, consolePageCapture, (const void* samples, int count),
      { Module.page.capture(HEAP16.subarray(samples >> 1, (samples >> 1) + count)); });
EM_JS(void, consolePageKeyLogLine, (const char* line), { Module.page.keyLogLine(UTF8ToString(line)); });
EM_JS(void, consolePageClockStarted, (double origin), { Module.page.clockStarted(origin); });
EM_JS(void, consolePageNote, (double at, double sample, int divisor), { Module.page.note(at, sample, divisor); });
EM_JS(void, consolePageEnded, (int code), { Module.page.ended(code); });
EM_ASYNC_JS(void, consolePageRest, (), { await Module.page.rest(); });
EM_ASYNC_JS(void, consolePageSleep, (double ms), { await Module.page.sleep(ms); });

namespace console::platform::page {

double now() { return consolePageNow(); }

bool takeKey(PageKey& key) {
    char buffer[256];
    if (!consolePageTakeKey(buffer, sizeof buffer)) return false;
    // "code\tkey\tmodifiers", the modifiers as letters c, a, s, n.
    const std::string entry = buffer;
    const auto first = entry.find('\t');
    const auto second = entry.find('\t', first + 1);
    // Without any tab, `first + 1` wraps to 0 and the second search fails too. A malformed entry
    // is dropped with `key` untouched, and the caller sees the same false as for no key.
    if (first == std::string::npos || second == std::string::npos) return false;
    key.code = entry.substr(0, first);
    // For "KeyA\ta\tcs" the tabs are at 4 and 6, so the key text is one character from 5.
    key.key = entry.substr(first + 1, second - first - 1);
    const std::string mods = entry.substr(second + 1);
    // Each flag is assigned either way, so a reused PageKey keeps no old modifier.
    key.ctrl = mods.find('c') != std::string::npos;
    key.alt = mods.find('a') != std::string::npos;
    key.shift = mods.find('s') != std::string::npos;
    key.numLock = mods.find('n') != std::string::npos;
    return true;
}

void openGraphics(const std::uint8_t* palette) { consolePageOpenGraphics(palette); }
void picture(const std::uint8_t* pixels) { consolePagePicture(pixels); }
void closeGraphics() { consolePageCloseGraphics(); }
bool picturePending() { return consolePagePicturePending() != 0; }
void nextFrame() { consolePageNextFrame(); }
void shoot() { consolePageShoot(); }
void textPicture(const std::uint8_t* pixels, const std::uint8_t* palette, const std::string& rowsUtf8) {
    consolePageTextPicture(pixels, palette, rowsUtf8.c_str());
}
bool audioRunning() { return consolePageAudioRunning() != 0; }
void play(const float* samples, int count, double start) { consolePagePlay(samples, count, start); }
void capture(const std::int16_t* samples, int count) { consolePageCapture(samples, count); }
void keyLogLine(const std::string& line) { consolePageKeyLogLine(line.c_str()); }
void clockStarted(double originMs) { consolePageClockStarted(originMs); }
void note(double atMs, double sample, int divisor) { consolePageNote(atMs, sample, divisor); }
void ended(int code) { consolePageEnded(code); }
void rest() { consolePageRest(); }

// A key can end this early, so callers read the time again afterwards.
void sleep(double ms) { consolePageSleep(ms); }

}  // namespace console::platform::page
