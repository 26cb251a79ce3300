// 16-byte integer vectors (SSE2, and SSSE3's shuffles where the file is
// built for them) under the names the kernels written once for every level
// use (each family's kernels.inc, the median's rows.inc and counts128.inc).
// Include it only inside the namespace of the level a file is built for, after
// <emmintrin.h> or <tmmintrin.h>: each level then has its own copy, compiled
// with its own flags. No include guard, for that reason.

struct V {
  using R = __m128i;
  static constexpr int kBytes = 16;

  static R load(const void* p) { return _mm_loadu_si128(static_cast<const R*>(p)); }
  static void store(void* p, R v) { _mm_storeu_si128(static_cast<R*>(p), v); }
  // kBytes / 2 bytes at p as 16-bit lanes, in order.
  static R load_widened(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(static_cast<const R*>(static_cast<const void*>(p))),
                             _mm_setzero_si128());
  }
  // 16-bit lanes of lo, then of hi, narrowed to bytes with unsigned saturation.
  static R narrow(R lo, R hi) { return _mm_packus_epi16(lo, hi); }
  // 32-bit lanes of a and b to 16 bits with signed saturation, lane-wise (in
  // the lane order of packs).
  static R packs32(R a, R b) { return _mm_packs_epi32(a, b); }

  static R zero() { return _mm_setzero_si128(); }
  static R set8(int x) { return _mm_set1_epi8(static_cast<char>(x)); }
  static R set16(int x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static R set32(int x) { return _mm_set1_epi32(x); }

  static R and_(R a, R b) { return _mm_and_si128(a, b); }
  static R or_(R a, R b) { return _mm_or_si128(a, b); }
  static R xor_(R a, R b) { return _mm_xor_si128(a, b); }
  static R andnot(R a, R b) { return _mm_andnot_si128(a, b); }  // ~a & b
  // Bytes of b where m is set, of a elsewhere (m all ones or zero per byte).
  static R select(R m, R b, R a) { return _mm_or_si128(_mm_and_si128(m, b), _mm_andnot_si128(m, a)); }

  static R adds_u8(R a, R b) { return _mm_adds_epu8(a, b); }
  static R subs_u8(R a, R b) { return _mm_subs_epu8(a, b); }
  static R subs_i8(R a, R b) { return _mm_subs_epi8(a, b); }
  static R sub8(R a, R b) { return _mm_sub_epi8(a, b); }  // modulo 256
  static R max_u8(R a, R b) { return _mm_max_epu8(a, b); }
  static R min_u8(R a, R b) { return _mm_min_epu8(a, b); }
  static R eq8(R a, R b) { return _mm_cmpeq_epi8(a, b); }
  static R gt_i8(R a, R b) { return _mm_cmpgt_epi8(a, b); }

  static R add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R mulhi_u16(R a, R b) { return _mm_mulhi_epu16(a, b); }
  static R eq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
  static R gt_i16(R a, R b) { return _mm_cmpgt_epi16(a, b); }
  static R abs_i16(R a) { return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a)); }
  template <int n> static R slli16(R a) { return _mm_slli_epi16(a, n); }
  template <int n> static R srli16(R a) { return _mm_srli_epi16(a, n); }
  template <int n> static R srai16(R a) { return _mm_srai_epi16(a, n); }

  static R add32(R a, R b) { return _mm_add_epi32(a, b); }
  static R madd16(R a, R b) { return _mm_madd_epi16(a, b); }
  template <int n> static R slli32(R a) { return _mm_slli_epi32(a, n); }
  template <int n> static R srli32(R a) { return _mm_srli_epi32(a, n); }
  template <int n> static R srai32(R a) { return _mm_srai_epi32(a, n); }

  // Keeps v in a register as it is here: the compiler may not regroup a
  // chain of associative operations across this point (which would keep
  // more vectors live than 32-bit code has registers for).
  static void hold(R& v) { __asm__("" : "+x"(v)); }

  static bool any(R m) { return _mm_movemask_epi8(m) != 0; }

#ifdef __SSSE3__
  // Byte i of the result is byte idx[i] of t (0 when bit 7 of idx[i] is set).
  static R shuffle(R t, R idx) { return _mm_shuffle_epi8(t, idx); }
  // The 16 bytes at p in every 16-byte lane.
  static R broadcast16(const void* p) { return load(p); }
#endif
};
