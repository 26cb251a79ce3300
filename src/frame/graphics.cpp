#include "graphics.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tavrelo {
namespace graphics {
namespace {

struct Screen {
  int width, height;
  std::vector<std::uint32_t> pixels;
};
constexpr std::uint32_t kBackground = 0xFF000000u;

// The process-wide screen; gfxInit and gfxClose are called from one thread
// at a time.
Screen* screen = nullptr;

void close_screen() {
  delete screen;
  screen = nullptr;
}

// Text mode for the console of standard output: 80 x 25, cleared. Nothing
// happens when standard output is a file, a pipe or absent.
void reset_console() {
#if defined(_WIN32)
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out == INVALID_HANDLE_VALUE || !out || !GetConsoleScreenBufferInfo(out, &info)) return;
  // The window must fit in the buffer: shrink it first, then size the
  // buffer, then the window.
  SMALL_RECT small = {0, 0, static_cast<SHORT>(std::min<int>(info.srWindow.Right - info.srWindow.Left, 79)),
                      static_cast<SHORT>(std::min<int>(info.srWindow.Bottom - info.srWindow.Top, 24))};
  SetConsoleWindowInfo(out, TRUE, &small);
  SetConsoleScreenBufferSize(out, COORD{80, 25});
  SMALL_RECT full = {0, 0, 79, 24};
  SetConsoleWindowInfo(out, TRUE, &full);
  DWORD written;
  FillConsoleOutputCharacterA(out, ' ', 80 * 25, COORD{0, 0}, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, 80 * 25, COORD{0, 0}, &written);
  SetConsoleCursorPosition(out, COORD{0, 0});
#else
  if (!isatty(STDOUT_FILENO)) return;
  // Resize to 25 lines of 80 columns, home the cursor, clear the screen and
  // its scroll-back.
  static const char reset[] = "\x1b[8;25;80t\x1b[H\x1b[2J\x1b[3J";
  std::size_t done = 0;
  while (done < sizeof reset - 1) {
    const ssize_t n = write(STDOUT_FILENO, reset + done, sizeof reset - 1 - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
#endif
}

}  // namespace

int open_screen(int width, int height, int depth, int pages, int flags, int refresh_rate) {
  close_screen();
  if (width < 1 || height < 1 || depth != 32 || pages != 1 || flags != kWindowless || refresh_rate != 0)
    return -1;
  Screen* s = new (std::nothrow) Screen{width, height, {}};
  if (!s) return -1;
  try {
    s->pixels.assign(static_cast<std::size_t>(width) * height, kBackground);
  } catch (const std::bad_alloc&) {
    delete s;
    return -1;
  }
  screen = s;
  return 0;
}

int screen_control(int what, std::int32_t* first, std::int32_t* second, std::int32_t* third,
                   std::int32_t* fourth) {
  (void)first, (void)second, (void)third, (void)fourth;
  if (!screen) return -1;
  // Windowless: no window to move.
  return what == kSetWindowPosition ? 0 : -1;
}

int flood_fill(void* target, float x, float y, std::uint32_t fill, std::uint32_t border,
               const char* pattern, int fill_mode, std::uint32_t flags) {
  (void)pattern;
  // Only the screen, solid fills, absolute coordinates, the given colour.
  if (target || !screen || fill_mode != 0) return -1;
  if ((flags & kFillCoordinateMask) != kFillAbsolute || (flags & ~(kFillNoBorder | kFillCoordinateMask)) != 0)
    return -1;
  if (flags & kFillNoBorder) border = fill;
  if (!std::isfinite(x) || !std::isfinite(y)) return -1;
  const long sx = std::lround(std::floor(x)), sy = std::lround(std::floor(y));
  if (sx < 0 || sy < 0 || sx >= screen->width || sy >= screen->height) return -1;
  const int w = screen->width, h = screen->height;
  std::uint32_t* px = screen->pixels.data();
  if (px[sy * w + sx] == border) return 0;
  // Depth-first over the region; the marks keep the walk finite when the
  // fill colour differs from the border (filled pixels are not border).
  // Without memory for the walk nothing is filled.
  std::vector<bool> seen;
  std::vector<std::pair<int, int>> stack;
  try {
    seen.assign(static_cast<std::size_t>(w) * h, false);
    stack.reserve(static_cast<std::size_t>(w) * h);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  stack.push_back({static_cast<int>(sx), static_cast<int>(sy)});
  seen[sy * w + sx] = true;
  while (!stack.empty()) {
    auto [cx, cy] = stack.back();
    stack.pop_back();
    px[cy * w + cx] = fill;
    const std::pair<int, int> next[4] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
    for (auto [nx, ny] : next) {
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const std::size_t i = static_cast<std::size_t>(ny) * w + nx;
      if (seen[i] || px[i] == border) continue;
      seen[i] = true;
      stack.push_back({nx, ny});
    }
  }
  return 0;
}

int set_screen_mode(int mode, int depth, int pages, int flags, int refresh_rate) {
  (void)depth, (void)pages, (void)flags, (void)refresh_rate;  // text mode has none of these
  if (mode != 0) return -1;
  close_screen();
  reset_console();
  return 0;
}

bool inspect_screen(int& width, int& height, int& depth, std::vector<std::uint32_t>& pixels) {
  if (!screen) return false;
  width = screen->width;
  height = screen->height;
  depth = 32;
  pixels.assign(screen->pixels.begin(), screen->pixels.begin() + width * height);
  return true;
}

}  // namespace graphics
}  // namespace tavrelo
