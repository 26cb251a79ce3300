// Image files through libvips: every format the installed libvips reads,
// one thread per image (the command runs files in parallel itself).
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "file_finish.h"
#include "image_checks.h"
#include "image_file.h"
#include "png_writer.h"

namespace cli {
namespace {

// Fields the output takes from its input. Orientation is not among them:
// the pixels are upright once read.
const char* const kBlobs[] = {VIPS_META_ICC_NAME, VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME};

struct VipsMetadata : Metadata {
  std::vector<std::vector<std::uint8_t>> blobs;  // in the order of kBlobs, empty where missing
  double xres = 0, yres = 0;
  std::string resolution_unit;
  bool resolution = false;  // the input states one: none is invented for it
  bool lossless = false;    // a lossless WebP input
  int colour_channels = 0;  // of the input, which its colour profile describes
};

// The error text libvips collected, on one line.
std::string vips_reason() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ';';
  return text;
}

// A loader that knows the format failed on the file: its data is damaged
// or cut short, unless what failed was a thread or memory it needed.
std::string damaged(const std::string& reason) {
  if (reason.find("thread") != std::string::npos || reason.find("memory") != std::string::npos)
    return "cannot decode: " + reason;
  return "damaged or truncated image data" + (reason.empty() ? std::string() : " (" + reason + ")");
}

// Drops references when it goes.
struct Ref {
  explicit Ref(void* object = nullptr) : p(object) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void* p;
};

const char* sample_kind(VipsBandFormat f) {
  switch (f) {
    case VIPS_FORMAT_CHAR: return "signed 8-bit";
    case VIPS_FORMAT_SHORT: return "signed 16-bit";
    case VIPS_FORMAT_UINT: case VIPS_FORMAT_INT: return "32-bit integer";
    case VIPS_FORMAT_FLOAT: case VIPS_FORMAT_DOUBLE: return "floating-point";
    default: return "complex";
  }
}

bool has_magick() { return vips_type_find("VipsOperation", "magicksave_buffer") != 0; }

// The custom target's signals, onto a Stream.
gint64 on_write(VipsTargetCustom*, const void* data, gint64 size, void* stream) {
  return static_cast<Stream*>(stream)->write(data, static_cast<std::size_t>(size)) ? size : -1;
}
gint64 on_read(VipsTargetCustom*, void* data, gint64 size, void* stream) {
  return static_cast<Stream*>(stream)->read(data, static_cast<std::size_t>(size));
}
gint64 on_seek(VipsTargetCustom*, gint64 offset, int whence, void* stream) {
  return static_cast<Stream*>(stream)->seek(
      offset, whence == SEEK_SET ? Stream::kSet : whence == SEEK_CUR ? Stream::kCurrent : Stream::kEnd);
}

}  // namespace

void start_codecs(const char* program) {
  if (VIPS_INIT(program)) {
    std::fprintf(stderr, "tavrelo: cannot start libvips: %s\n", vips_reason().c_str());
    std::exit(1);
  }
  vips_concurrency_set(1);
  // Each file is read and written once: nothing to cache between them.
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  // Its warnings (odd EXIF tags, say) are not failures; the decoders'
  // warnings about damaged data fail the file below (fail_on).
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
}

CodecThread::CodecThread() {}
CodecThread::~CodecThread() { vips_thread_shutdown(); }

std::string codec_name() { return std::string("libvips ") + vips_version_string(); }

std::string readable_formats() {
  // Those this libvips was built with.
  static const std::pair<const char*, const char*> loaders[] = {
      {"pngload_source", "PNG"},      {"jpegload_source", "JPEG"},      {"tiffload_source", "TIFF"},
      {"webpload_source", "WebP"},    {"gifload_source", "GIF"},        {"ppmload_source", "PNM (PBM, PGM, PPM, PFM; binary and ASCII)"},
      {"heifload_source", "HEIF/AVIF"}, {"jp2kload_source", "JPEG 2000"}, {"jxlload_source", "JPEG XL"},
      {"svgload_source", "SVG"},      {"pdfload_source", "PDF"},        {"magickload_buffer", "through ImageMagick BMP, TGA and more"},
  };
  std::string list;
  for (const auto& l : loaders)
    if (vips_type_find("VipsOperation", l.first)) list += (list.empty() ? "" : ", ") + std::string(l.second);
  return list;
}

const std::vector<OutputFormat>& output_formats() {
  static const std::vector<OutputFormat> formats = [] {
    std::vector<OutputFormat> f = {
        {"png", {"png"}, true},         {"jpeg", {"jpg", "jpeg", "jpe"}, false},
        {"tiff", {"tif", "tiff"}, true}, {"webp", {"webp"}, true},
        {"gif", {"gif"}, true},         {"ppm", {"ppm"}, false},
        {"pgm", {"pgm"}, false},        {"pnm", {"pnm"}, false},
    };
    if (has_magick()) f.push_back({"bmp", {"bmp"}, true});
    f.push_back({"tga", {"tga"}, true});
    return f;
  }();
  return formats;
}

int default_png_effort() { return 6; }
std::string png_effort_note() { return ""; }
std::string quality_formats() { return "JPEG and WebP"; }
std::string kept_metadata() { return "the colour profile, EXIF, XMP and IPTC are"; }

bool recognised(const std::uint8_t* data, std::size_t size) {
  // No image starts with a run of zeros, though ImageMagick's TGA reader,
  // which has no signature to go by, claims them.
  if (std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; })) return false;
  const bool known = vips_foreign_find_load_buffer(data, size) != nullptr;
  vips_error_clear();
  return known;
}

namespace {

// A binary PGM or PPM of 8-bit samples: the header off the file's bytes,
// which become the pixels, neither decoded nor copied.
bool take_raw_pnm(std::vector<std::uint8_t>& file, const RawPnm& pnm, const Limits& limits, Decoded& out,
                  std::string& error) {
  if (!within_limits(pnm.width, pnm.height, pnm.channels, limits, error)) return false;
  const std::size_t size = file.size() - pnm.offset;
  std::memmove(file.data(), file.data() + pnm.offset, size);
  file.resize(size);
  Image& img = out.image;
  img.width = static_cast<int>(pnm.width);
  img.height = static_cast<int>(pnm.height);
  img.channels = pnm.channels;
  img.alpha = false;
  img.pixels = std::move(file);
  auto meta = std::make_shared<VipsMetadata>();
  meta->blobs.resize(std::size(kBlobs));
  meta->xres = meta->yres = 1.0;  // as libvips reads these files: no resolution
  meta->colour_channels = pnm.channels;
  out.metadata = meta;
  return true;
}

}  // namespace

bool decode(std::vector<std::uint8_t>& file, const Limits& limits, Decoded& out, std::string& error) {
  RawPnm pnm;
  if (raw_pnm(file.data(), file.size(), pnm)) return take_raw_pnm(file, pnm, limits, out, error);
  if (!recognised(file.data(), file.size())) {
    error = "not an image, or of a format that this libvips does not read";
    return false;
  }
  // The size first, from the file's own header where it is one we read;
  // then PNG data, which libpng leaves unchecked (the compressed data's
  // checksum), and which can inflate to other pixels without a word.
  std::uint64_t header_w = 0, header_h = 0;
  if (header_size(file.data(), file.size(), header_w, header_h) &&
      !within_limits(header_w, header_h, 1, limits, error))
    return false;
  if (!check_png(file.data(), file.size(), error)) return false;
  Ref source(vips_source_new_from_memory(file.data(), file.size()));
  if (!source.p) {
    error = vips_reason();
    return false;
  }
  // The header only: nothing is decoded before the size is checked. A
  // truncated file, or one the decoder warns is corrupt, fails rather than
  // giving a part-grey image.
  Ref in(vips_image_new_from_source(static_cast<VipsSource*>(source.p), "", "fail_on", VIPS_FAIL_ON_WARNING,
                                    "memory", TRUE, nullptr));
  if (!in.p) {
    error = damaged(vips_reason());
    return false;
  }
  VipsImage* image = static_cast<VipsImage*>(in.p);
  const VipsBandFormat format = vips_image_get_format(image);
  if (image->Coding != VIPS_CODING_NONE || (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT)) {
    error = std::string(image->Coding != VIPS_CODING_NONE ? "coded" : sample_kind(format)) +
            " samples: tavrelo works on images of 8 or 16 bits per sample";
    return false;
  }
  const int bands = vips_image_get_bands(image);
  const bool alpha = vips_image_hasalpha(image) != 0;
  const int colour = bands - (alpha ? 1 : 0);
  if (colour != 1 && colour != 3) {
    error = std::to_string(colour) + " colour channels (" +
            vips_enum_nick(VIPS_TYPE_INTERPRETATION, vips_image_get_interpretation(image)) +
            "): tavrelo works on grey and RGB images";
    return false;
  }
  if (!within_limits(static_cast<std::uint64_t>(vips_image_get_width(image)),
                     static_cast<std::uint64_t>(vips_image_get_height(image)), bands, limits, error))
    return false;
  const int pages = vips_image_get_n_pages(image);
  if (pages > 1) out.notices.push_back(std::to_string(pages) + " pages or frames: only the first one is used");

  VipsImage* upright_image = nullptr;
  if (vips_autorot(image, &upright_image, nullptr)) {
    error = damaged(vips_reason());
    return false;
  }
  Ref upright(upright_image);
  Image& img = out.image;
  img.width = vips_image_get_width(upright_image);
  img.height = vips_image_get_height(upright_image);
  img.channels = bands;
  img.alpha = alpha;
  const std::size_t samples = static_cast<std::size_t>(img.width) * img.height * bands;
  try {
    img.pixels.resize(samples);
  } catch (const std::bad_alloc&) {
    error = "not enough memory";
    return false;
  }
  if (format == VIPS_FORMAT_UCHAR) {
    // Straight into the image's pixels: a large image is not copied twice.
    Ref pixels(vips_image_new_from_memory(img.pixels.data(), samples, img.width, img.height, bands,
                                          VIPS_FORMAT_UCHAR));
    if (!pixels.p || vips_image_write(upright_image, static_cast<VipsImage*>(pixels.p))) {
      error = damaged(vips_reason());
      return false;
    }
  } else {
    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(upright_image, &size);
    if (!pixels) {
      error = damaged(vips_reason());
      return false;
    }
    narrow_samples(static_cast<const std::uint16_t*>(pixels), samples, img.pixels.data());
    out.notices.push_back("16-bit samples rounded to 8 bits");
    g_free(pixels);
  }
  const char* loader = nullptr;
  if (vips_image_get_string(image, "vips-loader", &loader)) loader = nullptr;
  if (alpha && loader && std::strncmp(loader, "gifload", 7) == 0) drop_unused_alpha(img);

  auto meta = std::make_shared<VipsMetadata>();
  for (const char* name : kBlobs) {
    const void* data = nullptr;
    std::size_t length = 0;
    meta->blobs.emplace_back();
    if (vips_image_get_typeof(image, name) && !vips_image_get_blob(image, name, &data, &length))
      meta->blobs.back().assign(static_cast<const std::uint8_t*>(data),
                                static_cast<const std::uint8_t*>(data) + length);
  }
  meta->xres = image->Xres;
  meta->yres = image->Yres;
  // libvips gives 1 pixel per millimetre to files without a resolution.
  meta->resolution = states_resolution(file.data(), file.size()) ||
                     (loader && std::strncmp(loader, "png", 3) != 0 && std::strncmp(loader, "jpeg", 4) != 0 &&
                      std::strncmp(loader, "tiff", 4) != 0 && (image->Xres != 1.0 || image->Yres != 1.0));
  meta->lossless = webp_lossless(file.data(), file.size());
  const char* unit = nullptr;
  if (vips_image_get_typeof(image, "resolution-unit") && !vips_image_get_string(image, "resolution-unit", &unit))
    meta->resolution_unit = unit;
  meta->colour_channels = colour;
  out.metadata = meta;
  return true;
}

bool encode(const Image& img, const Metadata* metadata, const OutputFormat& format, const SaveOptions& options,
            Stream& out, std::string& error) {
  const std::string name = format.name;
  const int colour = img.channels - (img.alpha ? 1 : 0);
  if (name == "pgm" && colour != 1) {
    error = "PGM holds grey images only (use .ppm)";
    return false;
  }
  const auto* meta = dynamic_cast<const VipsMetadata*>(metadata);
  if (name == "png") {
    PngExtras extras;
    if (meta) {
      if (colour == meta->colour_channels) extras.profile = meta->blobs[0];
      extras.exif = meta->blobs[1];
      // PNG keeps the TIFF block alone, and the pixels are upright now.
      static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
      if (extras.exif.size() >= 6 && std::equal(kExif, kExif + 6, extras.exif.begin()))
        extras.exif.erase(extras.exif.begin(), extras.exif.begin() + 6);
      exif_set_upright(extras.exif);
      extras.xmp = meta->blobs[2];
      if (meta->resolution) extras.pixels_per_mm = meta->xres;
    }
    return write_png(img, extras, options.png_effort, out, error);
  }
  if (name == "tga") return write_tga(img, out, error);
  // Binary PGM and PPM of 8-bit samples: the header, then the pixels as they are.
  if (!img.alpha && ((name == "ppm" && colour == 3) || ((name == "pgm" || name == "pnm") && colour == 1) ||
                     (name == "pnm" && colour == 3))) {
    const std::string header = std::string(colour == 3 ? "P6\n" : "P5\n") + std::to_string(img.width) + " " +
                               std::to_string(img.height) + "\n255\n";
    if (out.write(header.data(), header.size()) && out.write(img.pixels.data(), img.pixels.size())) return true;
    error = out.failure();
    return false;
  }
  Ref memory(vips_image_new_from_memory(img.pixels.data(), img.pixels.size(), img.width, img.height, img.channels,
                                        VIPS_FORMAT_UCHAR));
  if (!memory.p) {
    error = "not enough memory";
    return false;
  }
  VipsImage* tagged = nullptr;
  if (vips_copy(static_cast<VipsImage*>(memory.p), &tagged, "interpretation",
                colour == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, "xres",
                meta && meta->xres > 0 ? meta->xres : 1.0, "yres", meta && meta->yres > 0 ? meta->yres : 1.0,
                nullptr)) {
    error = "not enough memory";
    return false;
  }
  Ref image(tagged);
  if (meta) {
    for (std::size_t i = 0; i < meta->blobs.size(); ++i) {
      const auto& blob = meta->blobs[i];
      // A profile describes its colour space: none for grey made from RGB.
      if (blob.empty() || (kBlobs[i] == std::string(VIPS_META_ICC_NAME) && colour != meta->colour_channels)) continue;
      vips_image_set_blob_copy(tagged, kBlobs[i], blob.data(), blob.size());
    }
    if (!meta->resolution_unit.empty()) vips_image_set_string(tagged, "resolution-unit", meta->resolution_unit.c_str());
  }
  // The EXIF written says so too: the pixels are upright.
  vips_image_set_int(tagged, VIPS_META_ORIENTATION, 1);

  // JPEG, WebP and TIFF files are finished in memory: libvips states a
  // resolution (and makes EXIF for it) where the input had none, and TIFF
  // gets the EXIF block.
  const bool finish = name == "jpeg" || name == "tiff" || name == "webp";
  MemoryStream staged;
  Stream& sink = finish ? staged : out;
  int failed;
  if (name == "bmp") {
    void* buffer = nullptr;
    std::size_t length = 0;
    failed = vips_magicksave_buffer(tagged, &buffer, &length, "format", name.c_str(), nullptr);
    if (!failed) {
      failed = !out.write(buffer, length);
      g_free(buffer);
    }
  } else {
    VipsTargetCustom* custom = vips_target_custom_new();
    Ref target(custom);
    g_signal_connect(custom, "write", G_CALLBACK(on_write), &sink);
    g_signal_connect(custom, "read", G_CALLBACK(on_read), &sink);
    g_signal_connect(custom, "seek", G_CALLBACK(on_seek), &sink);
    VipsTarget* t = VIPS_TARGET(custom);
    if (name == "jpeg") {
      failed = vips_jpegsave_target(tagged, t, "Q", options.quality, nullptr);
    } else if (name == "webp") {
      // A lossless input stays lossless.
      failed = meta && meta->lossless ? vips_webpsave_target(tagged, t, "lossless", TRUE, nullptr)
                                      : vips_webpsave_target(tagged, t, "Q", options.quality, nullptr);
    } else if (name == "tiff") {
      failed = vips_tiffsave_target(tagged, t, nullptr);
    } else if (name == "gif") {
      failed = vips_gifsave_target(tagged, t, nullptr);
    } else {
      failed = vips_ppmsave_target(tagged, t, "format",
                                   name == "pgm" ? VIPS_FOREIGN_PPM_FORMAT_PGM
                                   : name == "ppm" ? VIPS_FOREIGN_PPM_FORMAT_PPM
                                                   : VIPS_FOREIGN_PPM_FORMAT_PNM,
                                   nullptr);
    }
  }
  if (failed) {
    const Stream& failing = out.failure().empty() ? sink : out;
    error = failing.failure().empty() ? vips_reason() : failing.failure();
    if (error.empty()) error = "the encoder failed";
    vips_error_clear();
    return false;
  }
  if (!finish) return true;
  std::vector<std::uint8_t> file = staged.bytes();
  std::vector<std::uint8_t> exif;
  if (meta) {
    exif = meta->blobs[1];
    static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::equal(kExif, kExif + 6, exif.begin())) exif.erase(exif.begin(), exif.begin() + 6);
    exif_set_upright(exif);
  }
  const bool resolution = !meta || meta->resolution;
  const bool finished = name == "jpeg"   ? finish_jpeg(file, resolution, exif, error)
                        : name == "webp" ? finish_webp(file, resolution, exif, error)
                                         : finish_tiff(file, resolution, exif, error);
  if (!finished) return false;
  return out.write(file.data(), file.size());
}

}  // namespace cli
