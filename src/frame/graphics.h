// A small raster graphics runtime: the four requests of the graphics
// session (session.cpp) and no more. It holds one process-wide screen, a
// surface of 32-bit pixels 0xAARRGGBB of one page, opened in windowless
// mode; anything else a request could ask for is refused.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrelo {
namespace graphics {

// Mode flags of open_screen: -1 is the windowless mode (no window, no
// display device, the surface exists in memory only).
constexpr int kWindowless = -1;
// Screen control request: move the window to (first, second).
constexpr int kSetWindowPosition = 100;
// The marker for a screen-control value that is not given.
constexpr std::int32_t kNotGiven = INT32_MIN;
// Flood-fill flags: no border colour given (the border is the fill colour);
// the low three bits give the coordinate mode, 4 meaning absolute
// coordinates of the current view (the only mode served).
constexpr std::uint32_t kFillNoBorder = 0x40000000u;
constexpr std::uint32_t kFillCoordinateMask = 0x7u;
constexpr std::uint32_t kFillAbsolute = 0x4u;

// Request 1: discards any open screen, then opens one of the given size,
// cleared to the background colour 0xFF000000. Returns 0 on success. Only
// 32-bit windowless screens of one page at the default refresh rate (0).
int open_screen(int width, int height, int depth, int pages, int flags, int refresh_rate);

// Request 2: screen control with four values by address. In windowless mode
// there is no window: a position request changes nothing. Returns 0 when the
// request is understood.
int screen_control(int what, std::int32_t* first, std::int32_t* second, std::int32_t* third,
                   std::int32_t* fourth);

// Request 3: border flood fill from (x, y) in absolute coordinates on the
// screen (a null target). Every pixel 4-connected to the start whose colour
// differs from the border colour takes the fill colour. Only solid fills
// (fill mode 0; the pattern is not read).
int flood_fill(void* target, float x, float y, std::uint32_t fill, std::uint32_t border,
               const char* pattern, int fill_mode, std::uint32_t flags);

// Request 4: sets a screen mode; only mode 0, text mode: the screen and all
// its memory are released, and the standard-output console, if there is
// one, is set to 80 x 25 and cleared.
int set_screen_mode(int mode, int depth, int pages, int flags, int refresh_rate);

// Tests only: the open screen's size, depth and pixels; false with none.
bool inspect_screen(int& width, int& height, int& depth, std::vector<std::uint32_t>& pixels);

}  // namespace graphics
}  // namespace tavrelo
