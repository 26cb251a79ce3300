// The graphics session: gfxInit opens a 2 x 2, 32-bit windowless screen,
// asks for its window at (-100, 0) and fills it with opaque magenta; gfxClose
// returns to text mode. The runtime's results are not reported.
#include "graphics.h"
#include "tavrelo.h"

using namespace tavrelo;

extern "C" {

void TAVRELO_CALL gfxInit(void) {
  graphics::open_screen(2, 2, 32, 1, graphics::kWindowless, 0);
  std::int32_t x = -100, y = 0, third = graphics::kNotGiven, fourth = graphics::kNotGiven;
  graphics::screen_control(graphics::kSetWindowPosition, &x, &y, &third, &fourth);
  graphics::flood_fill(nullptr, 1.0f, 1.0f, 0xFFFF00FFu, 0, "", 0,
                       graphics::kFillNoBorder | graphics::kFillAbsolute);
}

void TAVRELO_CALL gfxClose(void) { graphics::set_screen_mode(0, 8, 0, 0, 0); }

}  // extern "C"
