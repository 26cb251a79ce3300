// 64-byte integer vectors (AVX-512 F and BW) under the names the kernels
// written once for every level use (each family's kernels.inc). Include it
// only inside the namespace of a level built for AVX-512, after
// <immintrin.h>, so that each such level has its own copy compiled with its
// own flags. No include guard, for that reason.
//
// Comparisons give byte or lane masks as vectors (all ones or zero), as the
// lower levels' do; kernels of the level's own may take the mask registers
// directly.

// GCC 12's AVX-512 headers make "undefined" vectors by self-initialisation,
// which its own uninitialised-value warnings then report from every
// inlined intrinsic (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct V {
  using R = __m512i;
  static constexpr int kBytes = 64;

  static R load(const void* p) { return _mm512_loadu_si512(p); }
  static void store(void* p, R v) { _mm512_storeu_si512(p, v); }
  // kBytes / 2 bytes at p as 16-bit lanes, in order.
  static R load_widened(const std::uint8_t* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(static_cast<const __m256i*>(static_cast<const void*>(p))));
  }
  // 16-bit lanes of lo, then of hi, narrowed to bytes with unsigned
  // saturation (the packs work within 16-byte lanes, hence the permute).
  static R narrow(R lo, R hi) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packus_epi16(lo, hi));
  }
  // 32-bit lanes of a and b to 16 bits with signed saturation, lane-wise (in
  // the lane order of packs: within each 16-byte lane).
  static R packs32(R a, R b) { return _mm512_packs_epi32(a, b); }

  static R zero() { return _mm512_setzero_si512(); }
  static R set8(int x) { return _mm512_set1_epi8(static_cast<char>(x)); }
  static R set16(int x) { return _mm512_set1_epi16(static_cast<short>(x)); }
  static R set32(int x) { return _mm512_set1_epi32(x); }

  static R and_(R a, R b) { return _mm512_and_si512(a, b); }
  static R or_(R a, R b) { return _mm512_or_si512(a, b); }
  static R xor_(R a, R b) { return _mm512_xor_si512(a, b); }
  static R andnot(R a, R b) { return _mm512_andnot_si512(a, b); }  // ~a & b
  // Bits of b where m is set, of a elsewhere: one bitwise select.
  static R select(R m, R b, R a) { return _mm512_ternarylogic_epi64(m, b, a, 0xCA); }

  static R adds_u8(R a, R b) { return _mm512_adds_epu8(a, b); }
  static R subs_u8(R a, R b) { return _mm512_subs_epu8(a, b); }
  static R subs_i8(R a, R b) { return _mm512_subs_epi8(a, b); }
  static R sub8(R a, R b) { return _mm512_sub_epi8(a, b); }  // modulo 256
  static R max_u8(R a, R b) { return _mm512_max_epu8(a, b); }
  static R min_u8(R a, R b) { return _mm512_min_epu8(a, b); }
  static R eq8(R a, R b) { return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a, b)); }
  static R gt_i8(R a, R b) { return _mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a, b)); }

  static R add16(R a, R b) { return _mm512_add_epi16(a, b); }
  static R sub16(R a, R b) { return _mm512_sub_epi16(a, b); }
  static R mullo16(R a, R b) { return _mm512_mullo_epi16(a, b); }
  static R mulhi_u16(R a, R b) { return _mm512_mulhi_epu16(a, b); }
  static R eq16(R a, R b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
  static R gt_i16(R a, R b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
  static R abs_i16(R a) { return _mm512_abs_epi16(a); }
  template <int n> static R slli16(R a) { return _mm512_slli_epi16(a, n); }
  template <int n> static R srli16(R a) { return _mm512_srli_epi16(a, n); }
  template <int n> static R srai16(R a) { return _mm512_srai_epi16(a, n); }

  static R add32(R a, R b) { return _mm512_add_epi32(a, b); }
  static R madd16(R a, R b) { return _mm512_madd_epi16(a, b); }
  template <int n> static R slli32(R a) { return _mm512_slli_epi32(a, n); }
  template <int n> static R srli32(R a) { return _mm512_srli_epi32(a, n); }
  template <int n> static R srai32(R a) { return _mm512_srai_epi32(a, n); }

  // Keeps v in a register as it is here: the compiler may not regroup a
  // chain of associative operations across this point.
  static void hold(R& v) { __asm__("" : "+v"(v)); }

  // By 64-bit lanes: an 8-bit mask, which 32-bit code keeps out of memory.
  static bool any(R m) { return _mm512_test_epi64_mask(m, m) != 0; }

  // Byte i of the result is byte idx[i] of t within the same 16-byte lane
  // (0 when bit 7 of idx[i] is set).
  static R shuffle(R t, R idx) { return _mm512_shuffle_epi8(t, idx); }
  // The 16 bytes at p in every 16-byte lane.
  static R broadcast16(const void* p) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(static_cast<const __m128i*>(p)));
  }
};
