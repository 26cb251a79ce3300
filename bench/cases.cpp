/*
 * Builds the table of benchmark cases, makes their input bytes and times single calls of them.
 * Each case pairs a named image with a function that calls an export through the Api it is handed,
 * so one table serves both the linked library and a loaded DLL. The timing loop gets the input
 * from a cache keyed by image name and copies it to a page-aligned block, where the calls work on
 * it. The limits refer to cases by name strings alone, so a name changed in the case table must
 * change in the ratios too. The table of large cases feeds both sides, which keeps those names in
 * step.
 */
#include "cases.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb_image.h>

namespace bench {
namespace {

constexpr int kW = 3000, kH = 2000;

std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // The fixed, nonzero seed gives every program the same bytes, and a shorter buffer is a prefix
  // of a longer one. Zero would not do as a seed: the shifts and xors below would keep it at zero.
  std::uint64_t s = 88172645463325252ull;
  for (auto& b : v) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<std::uint8_t>(s >> 32);
  }
  return v;
}

// The retina photograph tiled to the size; one byte per pixel takes its
// green channel.
std::vector<std::uint8_t> photo(const Image& im) {
  int w, h, c;
  // Asks for 3 channels whatever the file has. The sampling below relies on it, while c only
  // receives the file's own count.
  unsigned char* data = stbi_load(TAVRELO_SAMPLES "/retina.jpg", &w, &h, &c, 3);
  if (!data) {
    std::fprintf(stderr, "cannot read %s\n", TAVRELO_SAMPLES "/retina.jpg");
    std::exit(1);
  }
  std::vector<std::uint8_t> out(im.bytes());
  // The remainders repeat the picture in both directions: from a picture 1000 pixels wide, x =
  // 2345 would read column 345. With 4 bytes per pixel the fourth would repeat channel 0, as 3 % 3
  // = 0.
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      for (int k = 0; k < im.bpp; ++k)
        out[(static_cast<std::size_t>(y) * im.width + x) * im.bpp + k] =
            data[((y % h) * w + (x % w)) * 3 + (im.bpp == 1 ? 1 : k % 3)];
  stbi_image_free(data);
  return out;
}

Image noise_image(int bpp, int w = kW, int h = kH) { return {w, h, bpp, Source::Noise}; }
Image photo_image(int bpp, int w = kW, int h = kH) { return {w, h, bpp, Source::Photo}; }

using Run = void (*)(const Api&, std::uint8_t*, const Image&);
// These are named constants because the exports take them by address.
const float kGammaValue = 2.2f, kContrastValue = 1.5f, kSlope = 1.5f;
// A lambda without captures converts to the plain pointer Run, so the same function can stand in
// kLarge and be handed to add().
const Run run_gamma = [](const Api& a, std::uint8_t* p, const Image& i) { a.gfxGamma(&kGammaValue, p, i.width, i.height, i.bpp); };
const Run run_contrast = [](const Api& a, std::uint8_t* p, const Image& i) {
  a.gfxContrast(&kContrastValue, p, i.width, i.height, i.bpp);
};
const Run run_window = [](const Api& a, std::uint8_t* p, const Image& i) { a.gfxWindow(&kSlope, 10, p, i.width, i.height, i.bpp); };
const Run run_threshold = [](const Api& a, std::uint8_t* p, const Image& i) {
  a.gfxMonoThreshold(p, i.width, i.height, i.bpp, 100);
};
const Run run_brightness = [](const Api& a, std::uint8_t* p, const Image& i) {
  a.gfxBrightness(20, p, i.width, i.height, i.bpp);
};
const Run run_weighted = [](const Api& a, std::uint8_t* p, const Image& i) { a.gfxGrayscale(p, i.width, i.height, i.bpp, 1); };
const Run run_plain = [](const Api& a, std::uint8_t* p, const Image& i) { a.gfxGrayscale(p, i.width, i.height, i.bpp, 0); };
const Run run_copy8 = [](const Api& a, std::uint8_t* p, const Image& i) {
  // One target for each image size.
  static std::map<std::size_t, std::vector<std::uint8_t>> targets;
  // The key is the pixel count, so 8000x6000 and 1x48000000 share a target. The resize allocates
  // at the first call for a count and does nothing later, which leaves its cost out of the fastest
  // of several calls.
  std::vector<std::uint8_t>& target = targets[static_cast<std::size_t>(i.width) * i.height];
  target.resize(static_cast<std::size_t>(i.width) * i.height);
  a.gfxCopyTo8Bit(target.data(), p, i.width, i.height, i.bpp);
};
const Run run_basic_template = [](const Api& a, std::uint8_t* p, const Image& i) {
  a.GFXBASICTEMPLATE(p, i.width, i.height, i.bpp, 0);
};
// The graphics session opened and closed many times over, with standard
// output sent away meanwhile: closing resets a console that it finds there
// (which would clear the benchmark's own output).
constexpr int kSessions = 1000;
// The switching of standard output falls inside the timed call, but happens once for kSessions
// sessions.
void run_sessions(const Api& a) {
  // Text still in the buffer has to reach the real output before the switch, or it would be
  // written to the null device.
  std::fflush(stdout);
#if defined(_WIN32)
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, nul);
#else
  // out is a second descriptor for the real output and the means of getting it back. If /dev/null
  // cannot be opened, the output stays where it is.
  const int out = dup(STDOUT_FILENO), nul = open("/dev/null", O_WRONLY);
  if (nul >= 0) dup2(nul, STDOUT_FILENO);
#endif
  for (int i = 0; i < kSessions; ++i) {
    a.gfxInit();
    a.gfxClose();
  }
#if defined(_WIN32)
  // The old handle goes back before nul is closed, so the standard output never names a closed
  // handle.
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
#else
  // Once the real output is back on its own descriptor, both helpers are closed, so repeated calls
  // do not use up descriptors.
  if (out >= 0) dup2(out, STDOUT_FILENO);
  if (out >= 0) close(out);
  if (nul >= 0) close(nul);
#endif
}
const Run run_despeckle = [](const Api& a, std::uint8_t* p, const Image& i) {
  a.gfxDespeckle(p, i.width, i.height, i.bpp, 130);
};
const Run run_crude = [](const Api& a, std::uint8_t* p, const Image& i) {
  a.gfxDespeckleCrude(p, i.width, i.height, i.bpp, 130);
};
const Run run_sharpen = [](const Api& a, std::uint8_t* p, const Image& i) { a.gfxSharpen(p, i.width, i.height, i.bpp, 1); };
const Run run_blur = [](const Api& a, std::uint8_t* p, const Image& i) { a.gfxBlur(p, i.width, i.height, i.bpp, 1); };

// The operations of the point, despeckle and convolution families on a
// photograph's size far beyond the caches (natively only), each at
// AVX-512 against AVX2, held to `avx512` (the time's fraction at most), and
// on images of the same bytes one pixel wide, three pixels wide and one
// row long at the best level, each held to four times the square one's
// time (the despeckle filters change nothing on images under 3 pixels wide
// or high: only the three-pixel one).
struct LargeCase {
  const char* op;
  // The last part of the case name, left out with its slash when empty.
  const char* param;
  Run run;
  // fresh is passed on to Case. photo picks the photograph over noise and also limits the shapes,
  // see shape_used().
  bool fresh, photo;
  double avx512;
};
// The last number is the AVX-512 limit: 0.5 asks for at most half the AVX2 time, 1.05 only that
// AVX-512 is no more than 5% slower.
const LargeCase kLarge[] = {
    {"gamma", "", run_gamma, false, false, 0.5},          {"contrast", "", run_contrast, false, false, 0.5},
    {"window", "", run_window, false, false, 0.5},        {"brightness", "", run_brightness, false, false, 1.05},
    {"grayscale", "weighted", run_weighted, true, false, 1.05}, {"threshold", "", run_threshold, false, false, 1.05},
    {"copy8", "", run_copy8, false, false, 1.05},         {"template", "", run_basic_template, true, false, 1.05},
    {"despeckle", "", run_despeckle, true, true, 1.05},   {"despeckle-crude", "", run_crude, true, true, 1.05},
    {"sharpen", "", run_sharpen, true, false, 0.8},       {"blur", "", run_blur, true, false, 0.8}};
// 48,000,000 pixels, or 144,000,000 bytes at 3 bytes each. The count divides by 3 exactly, so the
// three-pixel shape has 16,000,000 rows and the same number of bytes as the others.
constexpr int kLargeW = 8000, kLargeH = 6000, kLargePixels = kLargeW * kLargeH;
// The shapes of kLarge, the square first.
constexpr std::pair<int, int> kLargeShapes[] = {
    {kLargeW, kLargeH}, {1, kLargePixels}, {3, kLargePixels / 3}, {kLargePixels, 1}};
// The photo flag marks the despeckle cases here. Of the thin shapes they keep 3x16000000 and drop
// the two with a side of 1.
bool shape_used(const LargeCase& l, std::pair<int, int> shape) {
  return !l.photo || (shape.first >= 3 && shape.second >= 3);
}
// Must spell names just as add() in make_cases() does, for instance
// "grayscale/8000x6000x3/weighted", because peer_ratios() refers to the large cases through it.
std::string large_name(const LargeCase& l, std::pair<int, int> shape) {
  const Image im{shape.first, shape.second, 3, l.photo ? Source::Photo : Source::Noise};
  return std::string(l.op) + "/" + im.name() + (*l.param ? std::string("/") + l.param : "");
}

// Decides Case::levels for the cases made by add(). Images with 4 bytes per pixel or another size
// are timed without the per-level limits.
bool standard(const Image& im) {
  return im.width == kW && im.height == kH && (im.bpp == 1 || im.bpp == 3);
}

std::vector<Case> make_cases() {
  std::vector<Case> c;
  // run is auto so that both a Run pointer and the capturing lambda of the medians fit. The stored
  // function copies run and im, so a case outlives the locals of this function.
  auto add = [&](const std::string& op, const Image& im, bool fresh, auto run,
                 const std::string& param = "") {
    c.push_back({op + "/" + im.name() + (param.empty() ? "" : "/" + param), im, fresh, standard(im),
                 [run, im](const Api& a, std::uint8_t* p) { run(a, p, im); }});
  };
  for (int bpp : {3, 1}) {
    add("gamma", noise_image(bpp), false, run_gamma);
    add("contrast", noise_image(bpp), false, run_contrast);
    add("window", noise_image(bpp), false, run_window);
    add("threshold", noise_image(bpp), false, run_threshold);
  }
  add("gamma", noise_image(3, 256, 256), false, run_gamma);
  for (int bpp : {3, 1, 4}) add("brightness", noise_image(bpp), false, run_brightness);
  add("grayscale", noise_image(3), true, run_weighted, "weighted");
  add("grayscale", noise_image(3), true, run_plain, "plain");
  for (int bpp : {3, 4}) {
    add("copy8", noise_image(bpp), false, run_copy8);
    add("template", noise_image(bpp), true, run_basic_template);
  }
  // A thousand sessions; the image is not touched.
  c.push_back({"session/" + std::to_string(kSessions), Image{2, 2, 4, Source::Noise}, false, false,
               [](const Api& a, std::uint8_t*) { run_sessions(a); }});
  for (int bpp : {3, 1}) {
    add("despeckle", photo_image(bpp), true, run_despeckle);
    add("despeckle-crude", photo_image(bpp), true, run_crude);
  }
  // Noise changes almost every block: the ordered walk, for the record.
  c.push_back({"despeckle/3000x2000x3", noise_image(3), true, false,
               [](const Api& a, std::uint8_t* p) { a.gfxDespeckle(p, kW, kH, 3, 130); }});
  for (int bpp : {3, 1, 4}) {
    add("sharpen", noise_image(bpp), true, run_sharpen);
    add("blur", noise_image(bpp), true, run_blur);
  }
  // Each shape becomes a case of its own, with its size in the name.
  for (const LargeCase& l : kLarge) {
    for (auto shape : kLargeShapes) {
      if (!shape_used(l, shape)) continue;
      const Image im{shape.first, shape.second, 3, l.photo ? Source::Photo : Source::Noise};
      add(l.op, im, l.fresh, l.run, l.param);
      // The square needs both AVX2 and AVX-512 times for its ratio, so it starts at AVX2. The thin
      // shapes are compared with the square only, at the best level.
      c.back().from = shape == kLargeShapes[0] ? "avx2" : kBest;
    }
  }
  // size is captured by value, as the case runs long after this call. Images of one byte per pixel
  // go to an export of their own, which takes no bpp.
  auto median = [&](const Image& im, int size) {
    add("median", im, true, [size](const Api& a, std::uint8_t* p, const Image& i) {
      if (i.bpp == 1)
        a.gfxMedianFilter8Bit(p, i.width, i.height, size);
      else
        a.gfxMedianFilter(p, i.width, i.height, i.bpp, size);
    }, std::to_string(size));
  };
  for (int bpp : {3, 1})
    for (int size : {3, 5, 7, 9, 15, 31, 63, 127}) median(noise_image(bpp), size);
  median(noise_image(1), 4001);  // wider and taller than the image
  for (int bpp : {3, 1})
    for (int size : kPhotoMedianWindows) median(photo_image(bpp), size);
  for (int size : {3, 5}) median(noise_image(3, 8000, 6000), size);
  // Window 9 at this size has no OpenCV ratio, only AVX-512 against AVX2, so the lower levels are
  // not timed. The line below changes the case added last and has to follow it directly.
  median(noise_image(3, 8000, 6000), 9);
  c.back().from = "avx2";
  return c;
}

}  // namespace

// Also the key of the cache in pixels(), so two images with different bytes must not get the same
// name.
std::string Image::name() const {
  return std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bpp) +
         (source == Source::Photo ? "-photo" : "");
}

// Built at the first call and constant from then on, so pointers and references to its cases stay
// valid until the program ends.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = make_cases();
  return c;
}

// The lock covers lookup and filling. The returned reference holds after it is released, since a
// std::map does not move its elements when others are added and a filled entry is not changed
// again.
const std::vector<std::uint8_t>& pixels(const Image& image) {
  static std::mutex m;
  static std::map<std::string, std::vector<std::uint8_t>> made;
  std::lock_guard<std::mutex> lock(m);
  auto& v = made[image.name()];
  if (v.empty()) v = image.source == Source::Photo ? photo(image) : noise(image.bytes());
  return v;
}

double fastest_call_ms(const Case& c, const Api& api, int calls) {
  const std::vector<std::uint8_t>& source = pixels(c.image);
  // The image at the start of a page, in one block kept for the whole run:
  // both programs that compare their times see the same alignment.
  static std::vector<std::uint8_t> block;
  // The spare 4096 bytes leave room to move the start by up to 4095. The block grows but does not
  // shrink, and it is shared without a lock, so calls of this function must not overlap.
  if (block.size() < source.size() + 4096) block.resize(source.size() + 4096);
  // The negated address modulo 4096 is the distance to the next page start: an address ending in
  // hexadecimal 010 gives 4080, one already on a page gives 0.
  std::uint8_t* img = block.data() + (-reinterpret_cast<std::uintptr_t>(block.data()) & 4095);
  // Needed for every case, fresh or not, because the block still holds what the previous case
  // left. It also serves as the fresh copy of the first call, which is why the loop copies only
  // from r = 1 on.
  std::memcpy(img, source.data(), source.size());
  // Stays the result when calls is 0 or less.
  double best = 1e300;
  for (int r = 0; r < calls; ++r) {
    // Without fresh, each call works on the output of the one before. The copy comes before the
    // clock is read, so it is not timed.
    if (c.fresh && r > 0) std::memcpy(img, source.data(), source.size());
    const auto t0 = std::chrono::steady_clock::now();
    c.run(api, img);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

const std::vector<Ratio>& peer_ratios() {
  static const std::vector<Ratio> r = [] {
    std::vector<Ratio> r;
    const std::string s3 = "/3000x2000x3", s1 = "/3000x2000x1", s4 = "/3000x2000x4";
    // Reads as: brightness takes at most 1.5 times as long as copying the same bytes.
    r.push_back({"brightness" + s3, "memcpy" + s3, 1.5});
    r.push_back({"brightness" + s4, "memcpy" + s4, 1.0});
    r.push_back({"brightness" + s4, "cv::add" + s4, 0.6});
    for (const char* op : {"gamma", "contrast", "window"}) {
      r.push_back({op + s3, "memcpy" + s3, 2.5});
      r.push_back({op + s3, "cv::LUT" + s3, 0.6});
    }
    r.push_back({"gamma/256x256x3", "cv::LUT/256x256x3", 0.8});
    r.push_back({"grayscale" + s3 + "/weighted", "cv::cvtColor" + s3, 1.0});
    r.push_back({"grayscale" + s3 + "/plain", "cv::cvtColor" + s3, 1.0});
    for (const char* op : {"threshold", "copy8", "template"}) r.push_back({op + s3, "memcpy" + s3, 1.5});
    r.push_back({"despeckle/3000x2000x3-photo", "memcpy" + s3, 4.0});
    r.push_back({"despeckle-crude/3000x2000x3-photo", "memcpy" + s3, 4.0});
    for (const char* op : {"sharpen", "blur"})
      for (const std::string& s : {s3, s4}) r.push_back({op + s, "cv::filter2D" + s, 0.15});
    // Window size and the largest share of OpenCV's time: at window 7 the median may take a
    // quarter of it.
    const std::pair<int, double> median[] = {{3, 0.75}, {5, 0.6},  {7, 0.25},  {9, 0.25},
                                             {15, 0.25}, {31, 0.4}, {63, 0.4}, {127, 0.4}};
    for (const std::string& s : {s3, s1})
      for (auto [size, target] : median) {
        const std::string w = "/" + std::to_string(size);
        r.push_back({"median" + s + w, "cv::medianBlur" + s + w, target});
      }
    for (auto [size, target] : {std::pair<int, double>{3, 0.75}, {5, 0.6}}) {
      const std::string w = "/8000x6000x3/" + std::to_string(size);
      r.push_back({"median" + w, "cv::medianBlur" + w, target});
    }
    // Keeps the cost from growing with the window: 4001 is over 31 times as wide as 127 but may
    // take only twice as long.
    r.push_back({"median" + s1 + "/4001", "median" + s1 + "/127", 2.0});
    // Both sides are the same case at two levels, so each of these windows must be timed at AVX2
    // and at AVX-512.
    for (const char* size : {"3", "5", "9"}) {
      const std::string w = "median/8000x6000x3/" + std::string(size);
      r.push_back({w + "@avx512", w + "@avx2", 0.8});
    }
    // Only four of the kPhotoMedianWindows have a limit here. The other sizes are timed without
    // one.
    for (const std::string& s : {s3, s1})
      for (auto [size, target] : {std::pair<int, double>{11, 0.12}, {15, 0.18}, {21, 0.3}, {25, 0.35}}) {
        const std::string w = s + "-photo/" + std::to_string(size);
        r.push_back({"median" + w, "cv::medianBlur" + w, target});
      }
    for (const LargeCase& l : kLarge) {
      const std::string square = large_name(l, kLargeShapes[0]);
      r.push_back({square + "@avx512", square + "@avx2", l.avx512});
      // Each thin shape may take four times the square's time: 10 ms for the square allows 40 ms.
      // The despeckle filters get one such ratio, the other operations three.
      for (auto shape : kLargeShapes)
        if (shape != kLargeShapes[0] && shape_used(l, shape)) r.push_back({large_name(l, shape), square, 4.0});
    }
    return r;
  }();
  return r;
}

void check_levels(Targets& targets, const std::string& label, const std::function<double(const char*)>& time) {
  // A level's time at most this many times the AVX2 time.
  const std::pair<const char*, double> levels[] = {{"ssse3", 2.5}, {"sse2", 3.5}};
  const double avx2 = time("avx2");
  for (const auto& [level, target] : levels) {
    const double t = time(level);
    // Also keeps the division from a zero or negative time. With 4 ms at AVX2 and 12 ms at SSE2
    // the ratio is 3.0, against a limit of 3.5.
    if (t > 0 && avx2 > 0) targets.check(label + "@" + level + " / @avx2", t / avx2, target);
  }
}

}  // namespace bench
