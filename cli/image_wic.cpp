// Image files through the Windows Imaging Component, the platform's own
// codecs: whatever decoders the system has (PNG, JPEG, TIFF, GIF, BMP, ICO,
// JPEG XR and any installed extension), PNG, JPEG, TIFF and BMP to write.
#include <windows.h>
#include <wincodec.h>

#include <cstring>
#include <new>

#include "image_checks.h"
#include "image_file.h"
#include "png_writer.h"
#include "win_text.h"

namespace cli {
namespace {

// Releases a COM interface when it goes.
template <class T>
class Com {
 public:
  // An empty holder: its destructor does nothing until out() has been filled in.
  Com() = default;
  // Takes over the reference that p already carries, without AddRef; the destructor gives back
  // that same one.
  explicit Com(T* p) : p_(p) {}
  ~Com() {
    if (p_) p_->Release();
  }
  // A copy would hold the same pointer without a reference of its own, and the interface would be
  // released twice.
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // For calls that hand back an interface through a pointer argument. It does not release what is
  // already held, so use it only on an empty holder.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The HRESULT is signed and these codes have the top bit set, so it is compared as unsigned. Codes
// outside the list go to the system's own message text.
std::string wic_reason(HRESULT hr) {
  switch (static_cast<unsigned long>(hr)) {
    case 0x88982F50: return "no codec of this system reads it";
    case 0x88982F07: return "unknown image format";
    case 0x88982F60: return "damaged image data";
    case 0x88982F61: return "damaged image header";
    case 0x88982F62: return "no image in the file";
    case 0x88982F72: return "the image data ends too soon";
    case 0x88982F80: return "unsupported pixel format";
    case 0x88982F81: return "unsupported operation";
    default: return system_reason(static_cast<DWORD>(hr));
  }
}

// A decoder that knows the format failed on the file: its data is damaged
// or cut short. Generic codes ("Call failed", "Invalid parameter") say
// nothing more and are left out.
std::string damaged(HRESULT hr) {
  // Running out of memory says nothing about the file, so it must not be reported as damage.
  if (hr == E_OUTOFMEMORY) return "not enough memory";
  const unsigned long code = static_cast<unsigned long>(hr);
  const bool plain = hr == E_FAIL || hr == E_INVALIDARG || code == 0x88982F07 || code == 0x88982F60 ||
                     code == 0x88982F61 || code == 0x80004005;
  // 0x88982F72, for example, gives "damaged or truncated image data (the image data ends too
  // soon)", while E_FAIL gives the same words with no brackets after them.
  return "damaged or truncated image data" + (plain ? std::string() : " (" + wic_reason(hr) + ")");
}

// Needs COM started on the calling thread, by start_codecs() or a CodecThread. On failure f stays
// empty and error is set, so callers can return at once.
bool factory(Com<IWICImagingFactory>& f, std::string& error) {
  const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(f.out()));
  if (FAILED(hr)) error = "cannot start the Windows Imaging Component: " + wic_reason(hr);
  return SUCCEEDED(hr);
}

// What decode() keeps from the source file for encode() to write back. An empty profile means none
// was found, and a dpi of 0 means the file states no resolution. The count of colour channels
// tells encode() whether the profile still fits the image being saved.
struct WicMetadata : Metadata {
  std::vector<std::uint8_t> profile;  // ICC
  double dpi_x = 0, dpi_y = 0;
  int colour_channels = 0;
};

// An IStream onto the command's Stream, for the encoders.
class StreamBridge : public IStream {
 public:
  // Keeps only a reference: the Stream must outlive this object, including the references that an
  // encoder holds on it.
  explicit StreamBridge(Stream& out) : out_(out) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** p) override {
    if (id == IID_IUnknown || id == IID_ISequentialStream || id == IID_IStream) {
      *p = static_cast<IStream*>(this);
      // COM rule: an interface handed out carries its own reference, which the receiver releases.
      AddRef();
      return S_OK;
    }
    *p = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = InterlockedDecrement(&refs_);
    // The one place where the object is destroyed. The count must reach zero through Release(), so
    // nothing may delete the object directly or put it on the stack.
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* done) override {
    const std::int64_t n = out_.read(data, size);
    if (done) *done = n > 0 ? static_cast<ULONG>(n) : 0;
    // A short read is a success of another kind in COM: S_FALSE tells the caller that the end was
    // reached, with the byte count in done. Asking for 100 bytes with 40 left gives done = 40 and
    // S_FALSE.
    return n < 0 ? STG_E_READFAULT : static_cast<ULONG>(n) < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* done) override {
    const bool ok = out_.write(data, size);
    // A failed write reports 0 bytes, even if part of the data went out before the failure.
    if (done) *done = ok ? size : 0;
    return ok ? S_OK : STG_E_WRITEFAULT;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER* at) override {
    const std::int64_t n = out_.seek(offset.QuadPart, origin == STREAM_SEEK_SET   ? Stream::kSet
                                                      : origin == STREAM_SEEK_CUR ? Stream::kCurrent
                                                                                  : Stream::kEnd);
    if (n < 0) return STG_E_SEEKERROR;
    if (at) at->QuadPart = static_cast<ULONGLONG>(n);
    return S_OK;
  }
  // Accepts the size without acting on it, so an encoder that announces a size can go on; the
  // output grows through Write() alone.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  // Write() passes its data straight to the Stream and nothing is held back here, so there is
  // nothing to commit.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // The size is found by seeking to the end, after which the old position is restored. Without
  // that last seek the encoder's next write would land at the end of the data. The name field
  // stays null, whatever the flags ask for.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    const std::int64_t here = out_.seek(0, Stream::kCurrent), end = out_.seek(0, Stream::kEnd);
    if (here < 0 || end < 0 || out_.seek(here, Stream::kSet) < 0) return STG_E_SEEKERROR;
    st->cbSize.QuadPart = static_cast<ULONGLONG>(end);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Private, so that code outside cannot delete the object past its reference count.
  virtual ~StreamBridge() = default;
  Stream& out_;
  // Starts at 1 for the creator; encode() hands that reference to a Com holder.
  LONG refs_ = 1;
};

// Turns the stored pixels upright, as the EXIF orientation says.
void apply_orientation(Image& img, int orientation) {
  if (orientation <= 1) return;
  const int w = img.width, h = img.height, c = img.channels;
  // Orientations 5 to 8 include a quarter turn or a transposition, so width and height change
  // places.
  const bool swap = orientation >= 5;
  // The copy brings along the channels, the alpha flag and a buffer of the right size, since w * h
  // equals h * w; the loop then overwrites each pixel.
  Image out = img;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  for (int v = 0; v < out.height; ++v) {
    for (int u = 0; u < out.width; ++u) {
      int x = u, y = v;
      switch (orientation) {
        case 2: x = w - 1 - u; break;
        case 3: x = w - 1 - u; y = h - 1 - v; break;
        case 4: y = h - 1 - v; break;
        case 5: x = v; y = u; break;
        // For a stored image 3 wide and 2 high the result is 2 wide and 3 high. Its top left pixel
        // (0, 0) comes from x = 0, y = 2 - 1 - 0 = 1, the bottom left of the stored one: a
        // clockwise quarter turn.
        case 6: x = v; y = h - 1 - u; break;
        case 7: x = w - 1 - v; y = h - 1 - u; break;
        case 8: x = w - 1 - v; y = u; break;
      }
      // The row is widened to size_t before it is multiplied, so that large images do not overflow
      // int.
      std::memcpy(&out.pixels[(static_cast<std::size_t>(v) * out.width + u) * c],
                  &img.pixels[(static_cast<std::size_t>(y) * w + x) * c], static_cast<std::size_t>(c));
    }
  }
  img = std::move(out);
}

// WIC has no grey+alpha format: its PNG decoders give such files as RGBA.
bool png_grey_alpha(const std::vector<std::uint8_t>& f) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // IHDR is the first chunk of a PNG: 8 bytes of signature, 4 of length, 4 of type, 4 of width, 4
  // of height and 1 of bit depth put the colour type at offset 25, where 4 means grey with alpha.
  // The size is tested first, so the later reads stay inside the file.
  return f.size() > 26 && std::memcmp(f.data(), kSignature, 8) == 0 && std::memcmp(&f[12], "IHDR", 4) == 0 &&
         f[25] == 4;
}

// The shape of a frame's samples as decode() needs it: grey or else RGB, with or without alpha, 16
// bits per sample or else treated as 8.
struct Layout {
  bool grey, alpha, sixteen;
};

// What the frame's pixel format holds; false for formats of real numbers.
bool layout_of(IWICImagingFactory* f, IWICBitmapFrameDecode* frame, const WICPixelFormatGUID& pf, Layout& l,
               std::string& error) {
  Com<IWICComponentInfo> info;
  Com<IWICPixelFormatInfo2> format;
  UINT channels = 0, bits = 0;
  BOOL transparency = FALSE;
  // These starting values stand if the system cannot describe the format: it is then taken as
  // 8-bit samples without alpha, and grey only if its GUID is in the list below.
  WICPixelFormatNumericRepresentation kind = WICPixelFormatNumericRepresentationUnsignedInteger;
  if (SUCCEEDED(f->CreateComponentInfo(pf, info.out())) &&
      SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(format.out())))) {
    format->GetChannelCount(&channels);
    format->GetBitsPerPixel(&bits);
    format->SupportsTransparency(&transparency);
    format->GetNumericRepresentation(&kind);
  }
  if (kind == WICPixelFormatNumericRepresentationFloat || kind == WICPixelFormatNumericRepresentationFixed) {
    error = "floating-point samples: tavrelo works on images of 8 or 16 bits per sample";
    return false;
  }
  l.grey = IsEqualGUID(pf, GUID_WICPixelFormatBlackWhite) || IsEqualGUID(pf, GUID_WICPixelFormat2bppGray) ||
           IsEqualGUID(pf, GUID_WICPixelFormat4bppGray) || IsEqualGUID(pf, GUID_WICPixelFormat8bppGray) ||
           IsEqualGUID(pf, GUID_WICPixelFormat16bppGray);
  l.alpha = transparency != FALSE;
  // 48 bits over 3 channels, or 64 over 4, give 16; 32 over 4 gives 8. The test of channels guards
  // the division when the count is unknown.
  l.sixteen = channels && bits / channels == 16;
  if (kind == WICPixelFormatNumericRepresentationIndexed) {
    // Palettes give RGB, as libvips gives them on Linux.
    Com<IWICPalette> palette;
    // A palette that cannot be read counts as opaque. The pixel format alone cannot tell, because
    // transparency sits in the palette entries of the individual file.
    BOOL alpha = FALSE;
    if (SUCCEEDED(f->CreatePalette(palette.out())) && SUCCEEDED(frame->CopyPalette(palette.get())))
      palette->HasAlpha(&alpha);
    l.grey = false;
    l.alpha = alpha != FALSE;
    l.sixteen = false;
  }
  // CMYK is refused here because the rest of decode() knows only one or three colour channels; it
  // would otherwise pass as RGB.
  if (IsEqualGUID(pf, GUID_WICPixelFormat32bppCMYK) || IsEqualGUID(pf, GUID_WICPixelFormat64bppCMYK)) {
    error = "4 colour channels (cmyk): tavrelo works on grey and RGB images";
    return false;
  }
  return true;
}

}  // namespace

bool recognised(const std::uint8_t* data, std::size_t size) {
  // By the codecs' own patterns, without opening a decoder (some decode
  // the whole image as they open).
  Com<IWICImagingFactory> f;
  Com<IWICStream> stream;
  Com<IEnumUnknown> all;
  std::string error;
  if (!factory(f, error) || FAILED(f->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size))) ||
      FAILED(f->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, all.out())))
    return true;  // cannot tell: the decoder decides
  // Next() hands over a reference with each item, and the Com made from it at the top of the loop
  // releases it at the end of that round.
  IUnknown* item = nullptr;
  ULONG got = 0;
  bool found = false;
  while (!found && all->Next(1, &item, &got) == S_OK) {
    Com<IUnknown> unknown(item);
    Com<IWICBitmapDecoderInfo> info;
    BOOL matches = FALSE;
    LARGE_INTEGER start = {};
    // Matching a pattern reads from the stream and moves its position, so each decoder's test must
    // start again from the first byte.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(item->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info.out()))) &&
        SUCCEEDED(info->MatchesPattern(stream.get(), &matches)) && matches)
      found = true;
  }
  return found;
}

// Starts COM for the calling thread; the argument is not used.
void start_codecs(const char*) { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
// COM is started per thread, so a thread that decodes or encodes holds one of these while it
// works. It must be destroyed on the thread that created it, after the COM interfaces used there
// are released.
CodecThread::CodecThread() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
CodecThread::~CodecThread() { CoUninitialize(); }

std::string codec_name() { return "Windows Imaging Component"; }

std::string readable_formats() {
  Com<IWICImagingFactory> f;
  Com<IEnumUnknown> all;
  std::string error, list;
  if (!factory(f, error) || FAILED(f->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, all.out())))
    return "what the Windows Imaging Component of this system reads";
  IUnknown* item = nullptr;
  ULONG got = 0;
  while (all->Next(1, &item, &got) == S_OK) {
    Com<IUnknown> unknown(item);
    Com<IWICBitmapCodecInfo> codec;
    wchar_t name[128];
    UINT length = 0;
    // The length includes the closing null, so a value of 1 is an empty name and is skipped.
    if (SUCCEEDED(item->QueryInterface(IID_IWICBitmapCodecInfo, reinterpret_cast<void**>(codec.out()))) &&
        SUCCEEDED(codec->GetFriendlyName(128, name, &length)) && length > 1)
    {
      std::wstring text(name, length - 1);
      const std::wstring tail = L" Decoder";
      // "PNG Decoder" has 11 characters; taking off the 8 of " Decoder" leaves "PNG". A name that
      // consists of the tail alone is left whole.
      if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        text.resize(text.size() - tail.size());
      list += (list.empty() ? "" : ", ") + narrow(text);
    }
  }
  return "with the system's codecs: " + list;
}

// encode() chooses the container by the first field. A name added here without a branch there
// would be written as BMP.
const std::vector<OutputFormat>& output_formats() {
  static const std::vector<OutputFormat> formats = {
      {"png", {"png"}, true},
      {"jpeg", {"jpg", "jpeg", "jpe"}, false},
      {"tiff", {"tif", "tiff"}, true},
      {"bmp", {"bmp"}, false},
  };
  return formats;
}

int default_png_effort() { return 6; }
std::string png_effort_note() { return ""; }
std::string quality_formats() { return "JPEG"; }
std::string kept_metadata() { return "the colour profile, where the system's encoder takes one, is"; }

bool decode(std::vector<std::uint8_t>& file, const Limits& limits, Decoded& out, std::string& error) {
  // Some decoders (Wine's PNG, JPEG and GIF ones) decode every pixel as
  // they open the file, and some give damaged data as grey without a word:
  // the size and the data are checked on the file's own bytes first.
  std::uint64_t header_w = 0, header_h = 0;
  // The channel count is not known yet, so the limits are tested with 1, the least an image can
  // have; the test is repeated with the real count once the frame is open. A header that cannot be
  // read is no error at this point.
  if (header_size(file.data(), file.size(), header_w, header_h) &&
      !within_limits(header_w, header_h, 1, limits, error))
    return false;
  if (!check_png(file.data(), file.size(), error) || !check_jpeg(file.data(), file.size(), error)) return false;
  Com<IWICImagingFactory> f;
  if (!factory(f, error)) return false;
  // The stream reads the caller's bytes in place, so file must stay unchanged as long as the
  // decoder is in use. The holders are declared so that the decoder is released before the stream
  // and the stream before the factory.
  Com<IWICStream> stream;
  Com<IWICBitmapDecoder> decoder;
  HRESULT hr = f->CreateStream(stream.out());
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  if (SUCCEEDED(hr)) hr = f->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
  if (FAILED(hr)) {
    // Two different faults are told apart: no codec claims the file, or one does and failed on it.
    // recognised() is asked only after a failure, so good files do not pay for the search.
    error = hr == WINCODEC_ERR_COMPONENTNOTFOUND || !recognised(file.data(), file.size())
                ? "not an image, or of a format that no codec of this system reads"
                : damaged(hr);
    return false;
  }
  UINT frames = 0;
  Com<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  WICPixelFormatGUID pf;
  hr = decoder->GetFrameCount(&frames);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.out());
  if (SUCCEEDED(hr)) hr = frame->GetSize(&w, &h);
  if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&pf);
  if (FAILED(hr)) {
    error = damaged(hr);
    return false;
  }
  Layout l;
  if (!layout_of(f.get(), frame.get(), pf, l, error)) return false;
  // The file's own header decides, since the pixel format shows only RGBA. Such an image is read
  // with 4 channels and reduced to 2 below, and the limits are tested for the 2 that are kept.
  const bool grey_alpha = l.alpha && !l.grey && png_grey_alpha(file);
  const int channels = (l.grey ? 1 : 3) + (l.alpha ? 1 : 0);
  // The pixels as WIC gives them: RGBA for grey+alpha.
  const int given = grey_alpha ? 4 : channels;
  if (!within_limits(w, h, grey_alpha ? 2 : channels, limits, error)) return false;
  if (frames > 1) out.notices.push_back(std::to_string(frames) + " pages or frames: only the first one is used");

  // The formats to ask for, best first: 16 bits where the file has them
  // (converters do not always widen), else 8; BGR orders, which every
  // converter makes, before RGB; at last BGRA (Wine converts palettes to
  // that alone), its other channels then left out.
  struct Target {
    const GUID* format;
    int bytes;  // per sample
    bool bgr;
    int channels;
  };
  // The list is tried in order until one format delivers pixels. A paletted image without alpha
  // goes through 24-bit BGR, then 24-bit RGB, then BGRA.
  std::vector<Target> targets;
  if (l.sixteen) {
    static const GUID* const k16[] = {&GUID_WICPixelFormat16bppGray, nullptr, &GUID_WICPixelFormat48bppRGB,
                                      &GUID_WICPixelFormat64bppRGBA};
    // Indexed by channel count less one: 1 gives grey, 3 RGB and 4 RGBA. The second slot is empty
    // because WIC has no such format.
    targets.push_back({k16[given - 1], 2, false, given});
  }
  if (given == 1)
    targets.insert(targets.end(), {{&GUID_WICPixelFormat8bppGray, 1, false, 1},
                                   {&GUID_WICPixelFormat32bppBGRA, 1, false, 4}});
  if (given == 3)
    targets.insert(targets.end(), {{&GUID_WICPixelFormat24bppBGR, 1, true, 3},
                                   {&GUID_WICPixelFormat24bppRGB, 1, false, 3},
                                   {&GUID_WICPixelFormat32bppBGRA, 1, true, 4}});
  if (given == 4)
    targets.insert(targets.end(), {{&GUID_WICPixelFormat32bppBGRA, 1, true, 4},
                                   {&GUID_WICPixelFormat32bppRGBA, 1, false, 4}});
  // Widened before multiplying: as 32-bit values, 70000 x 70000 = 4,900,000,000 would wrap around.
  const std::size_t count = static_cast<std::size_t>(w) * h, samples = count * given;
  std::vector<std::uint8_t> pixels;
  const Target* used = nullptr;
  for (const Target& t : targets) {
    Com<IWICFormatConverter> converter;
    IWICBitmapSource* source = frame.get();
    // A frame already in the wanted format is read directly, without a converter.
    if (!IsEqualGUID(pf, *t.format)) {
      hr = f->CreateFormatConverter(converter.out());
      if (SUCCEEDED(hr))
        hr = converter->Initialize(frame.get(), *t.format, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom);
      // This conversion is not on offer; the next format may be. The code stays in hr, for the
      // message if none works.
      if (FAILED(hr)) continue;
      source = converter.get();
    }
    try {
      // Resized for each attempt, as targets differ in channels and bytes per sample. An image 100
      // wide and 50 high as 48-bit RGB takes rows of 600 bytes and 30,000 bytes in all.
      pixels.resize(count * t.channels * t.bytes);
    } catch (const std::bad_alloc&) {
      error = "not enough memory";
      return false;
    }
    const UINT row = static_cast<UINT>(static_cast<std::size_t>(w) * t.channels * t.bytes);
    hr = source->CopyPixels(nullptr, row, static_cast<UINT>(pixels.size()), pixels.data());
    if (SUCCEEDED(hr)) {
      used = &t;
      break;
    }
    // Trying the next format is of no use when memory has run out, and leaving here keeps the code
    // for the message.
    if (hr == E_OUTOFMEMORY) break;
  }
  if (!used) {
    error = hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT ? "cannot decode (" + wic_reason(hr) + ")" : damaged(hr);
    return false;
  }
  // Goes by the format that delivered the pixels, not by the file: a 16-bit image that only came
  // through as 8 bits needs no rounding here. The 16-bit targets have exactly given channels, so
  // samples matches the buffer.
  if (used->bytes == 2) {
    std::vector<std::uint8_t> narrowed(samples);
    narrow_samples(reinterpret_cast<const std::uint16_t*>(pixels.data()), samples, narrowed.data());
    pixels.swap(narrowed);
    out.notices.push_back("16-bit samples rounded to 8 bits");
  }
  if (used->channels != given) {
    // Packs the pixels in place. From 4 to 3 channels, pixel 1 moves from bytes 4-6 to bytes 3-5:
    // the ranges overlap, hence memmove. Going forwards is right because a pixel never moves past
    // its old place, so nothing unread is overwritten.
    for (std::size_t i = 0; i < count; ++i) std::memmove(&pixels[i * given], &pixels[i * used->channels], given);
    pixels.resize(samples);
  }
  // Must follow the packing above, since it steps by given. The targets marked bgr have at least 3
  // channels left, so i + 2 stays within the pixel.
  if (used->bgr)
    for (std::size_t i = 0; i < samples; i += static_cast<std::size_t>(given)) std::swap(pixels[i], pixels[i + 2]);
  Image& img = out.image;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.channels = grey_alpha ? 2 : channels;
  img.alpha = l.alpha;
  // Red, green and blue are equal here, so the first byte serves as grey and the fourth as alpha.
  if (grey_alpha) {
    img.pixels.resize(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
      img.pixels[2 * i] = pixels[4 * i];
      img.pixels[2 * i + 1] = pixels[4 * i + 3];
    }
  } else {
    img.pixels.swap(pixels);
  }
  apply_orientation(img, file_orientation(file.data(), file.size()));
  GUID container;
  // Asked of GIF files only; images from other containers keep their alpha channel as it was
  // decoded.
  if (img.alpha && SUCCEEDED(decoder->GetContainerFormat(&container)) && IsEqualGUID(container, GUID_ContainerFormatGif))
    drop_unused_alpha(img);

  auto meta = std::make_shared<WicMetadata>();
  // Decoders give 96 dpi for files that state none: none is invented.
  if (states_resolution(file.data(), file.size())) frame->GetResolution(&meta->dpi_x, &meta->dpi_y);
  // Counted without alpha, so that adding or dropping transparency later does not make the profile
  // seem unfit.
  meta->colour_channels = img.channels - (img.alpha ? 1 : 0);
  UINT contexts = 0;
  // The first call only asks for the number of contexts. The second fills objects that must
  // already exist, so they are created in between; an entry whose creation failed stays null and
  // is skipped at release.
  if (SUCCEEDED(frame->GetColorContexts(0, nullptr, &contexts)) && contexts > 0) {
    std::vector<IWICColorContext*> list(contexts, nullptr);
    for (auto& c : list) f->CreateColorContext(&c);
    UINT got = 0;
    if (SUCCEEDED(frame->GetColorContexts(contexts, list.data(), &got))) {
      WICColorContextType type;
      UINT size = 0;
      // Only the first context is used, and only if it is an embedded profile: a context may
      // instead just name an EXIF colour space, which has no profile bytes to copy.
      if (got > 0 && list[0] && SUCCEEDED(list[0]->GetType(&type)) && type == WICColorContextProfile &&
          SUCCEEDED(list[0]->GetProfileBytes(0, nullptr, &size)) && size > 0) {
        meta->profile.resize(size);
        // A profile that could not be read must not be kept as a block of zeros; empty means none.
        if (FAILED(list[0]->GetProfileBytes(size, meta->profile.data(), &size))) meta->profile.clear();
      }
    }
    // These are plain pointers, not Com holders, so they are released by hand, whether or not the
    // contexts could be read.
    for (auto c : list)
      if (c) c->Release();
  }
  out.metadata = meta;
  return true;
}

bool encode(const Image& image, const Metadata* metadata, const OutputFormat& format, const SaveOptions& options,
            Stream& out, std::string& error) {
  const std::string name = format.name;
  // Gives null for missing metadata or for metadata of another type; the image is then saved
  // without profile or resolution.
  const auto* meta = dynamic_cast<const WicMetadata*>(metadata);
  const int colour = image.channels - (image.alpha ? 1 : 0);
  // PNG through the command's own writer: WIC has no grey+alpha format, and
  // the system's PNG encoder no compression setting.
  if (name == "png") {
    PngExtras extras;
    if (meta) {
      // A profile describes a fixed number of colour channels, so one from an RGB file is left out
      // when the image has become grey, and the other way round.
      if (colour == meta->colour_channels) extras.profile = meta->profile;
      // There are 25.4 mm to the inch: 300 dpi gives about 11.81 pixels per mm. An unstated
      // resolution stays 0.
      extras.pixels_per_mm = meta->dpi_x / 25.4;
    }
    return write_png(image, extras, options.png_effort, out, error);
  }
  const GUID& container = name == "jpeg" ? GUID_ContainerFormatJpeg
                          : name == "tiff" ? GUID_ContainerFormatTiff
                                           : GUID_ContainerFormatBmp;
  // Grey+alpha as RGBA, which the TIFF encoders take; grey as RGB for BMP,
  // whose encoders take no grey.
  const Image* img = &image;
  Image wide;
  if ((image.alpha && image.channels == 2) || (name == "bmp" && image.channels == 1)) {
    const int from = image.channels, to = from == 2 ? 4 : 3;
    wide.width = image.width;
    wide.height = image.height;
    wide.channels = to;
    wide.alpha = image.alpha;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    wide.pixels.resize(pixels * to);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Writes the grey value to all three colour bytes at once. Grey 200 with alpha 128 becomes
      // 200, 200, 200, 128; for BMP, plain grey 200 becomes 200, 200, 200.
      std::memset(&wide.pixels[to * i], image.pixels[from * i], 3);
      if (to == 4) wide.pixels[4 * i + 3] = image.pixels[2 * i + 1];
    }
    img = &wide;
  }
  // BGR orders, which every encoder takes.
  Image bgr;
  if (img->channels >= 3) {
    // Works on a copy, because the caller's image is const and must keep its RGB order.
    bgr = *img;
    for (std::size_t i = 0; i < bgr.pixels.size(); i += static_cast<std::size_t>(bgr.channels))
      std::swap(bgr.pixels[i], bgr.pixels[i + 2]);
    img = &bgr;
  }
  // Indexed by channel count less one. The second slot is empty: grey with alpha was widened to 4
  // channels above.
  static const GUID* const kFormats[] = {&GUID_WICPixelFormat8bppGray, nullptr, &GUID_WICPixelFormat24bppBGR,
                                         &GUID_WICPixelFormat32bppBGRA};
  WICPixelFormatGUID given = *kFormats[img->channels - 1];
  // Rows lie close together with no padding, so 101 pixels of 3 channels make a row of 303 bytes.
  const UINT row = static_cast<UINT>(img->width * img->channels);
  Com<IWICImagingFactory> f;
  if (!factory(f, error)) return false;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> properties;
  Com<IWICBitmap> bitmap;
  Com<IWICFormatConverter> converter;
  // Made on the heap because it deletes itself when its last reference goes. The holder below
  // takes the first reference, and the encoder can keep the object alive with its own.
  IStream* bridge = new (std::nothrow) StreamBridge(out);
  if (!bridge) {
    error = "not enough memory";
    return false;
  }
  Com<IStream> sink(bridge);
  HRESULT hr = f->CreateEncoder(container, nullptr, encoder.out());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(sink.get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(frame.out(), properties.out());
  if (SUCCEEDED(hr) && name == "jpeg") {
    // Encoder options count only if they are written before the frame is initialised with them, so
    // this step stands between creating the frame and its Initialize().
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(L"ImageQuality");
    option.dwType = PROPBAG2_TYPE_DATA;
    option.vt = VT_R4;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    // WIC takes quality as a fraction from 0 to 1: 85 becomes 0.85.
    value.fltVal = static_cast<float>(options.quality) / 100.0f;
    hr = properties->Write(1, &option, &value);
  }
  if (SUCCEEDED(hr)) hr = frame->Initialize(properties.get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(img->width), static_cast<UINT>(img->height));
  // The result is not checked: an encoder that refuses the resolution does not stop the save. Both
  // values must be above 0, which leaves out files that state none.
  if (SUCCEEDED(hr) && meta && meta->dpi_x > 0 && meta->dpi_y > 0) frame->SetResolution(meta->dpi_x, meta->dpi_y);
  // SetPixelFormat() replaces the value with the nearest format the encoder can write, so the wish
  // goes in as a copy and given still describes the pixels in memory.
  WICPixelFormatGUID taken = given;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&taken);
  if (SUCCEEDED(hr) && meta && !meta->profile.empty() && colour == meta->colour_channels) {
    // Where the encoder keeps profiles; the pixels go on without it.
    Com<IWICColorContext> profile;
    if (SUCCEEDED(f->CreateColorContext(profile.out())) &&
        SUCCEEDED(profile->InitializeFromMemory(meta->profile.data(), static_cast<UINT>(meta->profile.size())))) {
      IWICColorContext* list[] = {profile.get()};
      frame->SetColorContexts(1, list);
    }
  }
  if (SUCCEEDED(hr))
    hr = f->CreateBitmapFromMemory(static_cast<UINT>(img->width), static_cast<UINT>(img->height), given, row,
                                   static_cast<UINT>(img->pixels.size()), const_cast<BYTE*>(img->pixels.data()),
                                   bitmap.out());
  IWICBitmapSource* source = bitmap.get();
  // The encoder settled on another format than the pixels have, so a converter is put between the
  // bitmap and the frame.
  if (SUCCEEDED(hr) && !IsEqualGUID(taken, given)) {
    hr = f->CreateFormatConverter(converter.out());
    if (SUCCEEDED(hr))
      hr = converter->Initialize(bitmap.get(), taken, WICBitmapDitherTypeNone, nullptr, 0, WICBitmapPaletteTypeCustom);
    source = converter.get();
  }
  if (SUCCEEDED(hr)) hr = frame->WriteSource(source, nullptr);
  // The frame must be committed before the encoder, whose own Commit() completes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) {
    // If the output itself failed, such as on a write, its own reason is preferred: the encoder's
    // code would only show that some step went wrong.
    error = out.failure().empty() ? wic_reason(hr) : out.failure();
    return false;
  }
  return true;
}

}  // namespace cli
