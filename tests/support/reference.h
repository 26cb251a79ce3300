// The plain reference: each operation as the header describes it, byte by
// byte, used only as the oracle of the tests. It runs in the reference floating-point modes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ref {

using Table = std::array<std::uint8_t, 256>;

// Round half to even to a signed 32-bit integer; NaN and out-of-range give
// -2147483648.
std::int32_t to_int32(long double r);
std::uint8_t clamp(std::int32_t v);

Table contrast_table(float contrast);
Table brightness_table(std::int32_t brightness);
Table window_table(float slope, std::int32_t level);

// The per-pixel walk of the tone operations with bytesPerPixel as the walk
// uses it (0 already taken as 3 where the operation does so).
void per_pixel_walk(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                    const Table& t);
void per_byte_walk(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                   const Table& t);

// Weighted grey of one triple in the extended format: exact products,
// two additions rounded to the extended format, round half to even.
std::uint8_t weighted_grey(unsigned b0, unsigned b1, unsigned b2);
// The same sum evaluated in double precision (what the extended format
// is there to avoid).
std::uint8_t weighted_grey_double(unsigned b0, unsigned b1, unsigned b2);

void grayscale(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp, bool weighted);
void mono_threshold(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                    std::int32_t threshold);
void copy_to_8bit(std::uint8_t* target, const std::uint8_t* p, std::int32_t w, std::int32_t h,
                  std::int32_t bpp);
void basic_template(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp);
void despeckle(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
               std::int32_t tolerance);
void despeckle_crude(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                     std::int32_t tolerance);

// The convolutions in their plain form: 25 taps per pixel with wrapped
// addressing, extended-format scaling, through a zero-filled scratch image.
// bpp 2 filters channels 0 and 1.
void convolve(bool blur, std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
              std::int32_t passes);
// The same for one byte, channel c < 3 of pixel (x, y), of one pass.
std::uint8_t convolve_at(bool blur, const std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                         std::int32_t x, std::int32_t y, std::int32_t c);

// The plain median: a histogram rebuilt from the whole window at every
// pixel (every window position, wrapped), the T-th smallest. For windows
// of more positions than the image has pixels, the histogram is counted
// from each pixel's multiplicity in the window instead.
void median(std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
            std::int32_t window_size);
// The same for one byte, channel c of pixel (x, y), of an unchanged image.
std::uint8_t median_at(const std::uint8_t* p, std::int32_t w, std::int32_t h, std::int32_t bpp,
                       std::int32_t window_size, std::int32_t x, std::int32_t y, std::int32_t c);

}  // namespace ref
