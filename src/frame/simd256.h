// 32-byte integer vectors (AVX2) under the names the kernels written once
// for every level use (each family's kernels.inc, the median's rows.inc and
// its AVX2 counts). Include it only inside the namespace of a level built
// for AVX2 or above, after <immintrin.h>, so that each such level has its
// own copy compiled with its own flags. No include guard, for that reason.

struct V {
  using R = __m256i;
  static constexpr int kBytes = 32;

  static R load(const void* p) { return _mm256_loadu_si256(static_cast<const R*>(p)); }
  static void store(void* p, R v) { _mm256_storeu_si256(static_cast<R*>(p), v); }
  // kBytes / 2 bytes at p as 16-bit lanes, in order.
  static R load_widened(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p))));
  }
  // 16-bit lanes of lo, then of hi, narrowed to bytes with unsigned
  // saturation (the packs work within 16-byte halves, hence the permute).
  static R narrow(R lo, R hi) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8); }
  // 32-bit lanes of a and b to 16 bits with signed saturation, lane-wise (in
  // the lane order of packs: within each 16-byte half).
  static R packs32(R a, R b) { return _mm256_packs_epi32(a, b); }

  static R zero() { return _mm256_setzero_si256(); }
  static R set8(int x) { return _mm256_set1_epi8(static_cast<char>(x)); }
  static R set16(int x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static R set32(int x) { return _mm256_set1_epi32(x); }

  static R and_(R a, R b) { return _mm256_and_si256(a, b); }
  static R or_(R a, R b) { return _mm256_or_si256(a, b); }
  static R xor_(R a, R b) { return _mm256_xor_si256(a, b); }
  static R andnot(R a, R b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  // Bytes of b where m is set, of a elsewhere (m all ones or zero per byte).
  static R select(R m, R b, R a) { return _mm256_blendv_epi8(a, b, m); }

  static R adds_u8(R a, R b) { return _mm256_adds_epu8(a, b); }
  static R subs_u8(R a, R b) { return _mm256_subs_epu8(a, b); }
  static R subs_i8(R a, R b) { return _mm256_subs_epi8(a, b); }
  static R sub8(R a, R b) { return _mm256_sub_epi8(a, b); }  // modulo 256
  static R max_u8(R a, R b) { return _mm256_max_epu8(a, b); }
  static R min_u8(R a, R b) { return _mm256_min_epu8(a, b); }
  static R eq8(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
  static R gt_i8(R a, R b) { return _mm256_cmpgt_epi8(a, b); }

  static R add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R mulhi_u16(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  static R eq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
  static R gt_i16(R a, R b) { return _mm256_cmpgt_epi16(a, b); }
  static R abs_i16(R a) { return _mm256_abs_epi16(a); }
  template <int n> static R slli16(R a) { return _mm256_slli_epi16(a, n); }
  template <int n> static R srli16(R a) { return _mm256_srli_epi16(a, n); }
  template <int n> static R srai16(R a) { return _mm256_srai_epi16(a, n); }

  static R add32(R a, R b) { return _mm256_add_epi32(a, b); }
  static R madd16(R a, R b) { return _mm256_madd_epi16(a, b); }
  template <int n> static R slli32(R a) { return _mm256_slli_epi32(a, n); }
  template <int n> static R srli32(R a) { return _mm256_srli_epi32(a, n); }
  template <int n> static R srai32(R a) { return _mm256_srai_epi32(a, n); }

  // Keeps v in a register as it is here: the compiler may not regroup a
  // chain of associative operations across this point (which would keep
  // more vectors live than 32-bit code has registers for).
  static void hold(R& v) { __asm__("" : "+x"(v)); }

  static bool any(R m) { return !_mm256_testz_si256(m, m); }

  // Byte i of the result is byte idx[i] of t within the same 16-byte half
  // (0 when bit 7 of idx[i] is set).
  static R shuffle(R t, R idx) { return _mm256_shuffle_epi8(t, idx); }
  // The 16 bytes at p in every 16-byte lane.
  static R broadcast16(const void* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(p)));
  }
};
