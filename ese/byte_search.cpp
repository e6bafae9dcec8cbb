#include "ese/byte_search.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VALDOR_X86_SEARCH 1
#endif

namespace {

#ifdef VALDOR_X86_SEARCH
// The 32 bytes at `at` that equal the needle's first byte, as a byte mask.
__attribute__((target("avx2"))) __m256i FirstByteAvx2(const uint8_t* at, __m256i first) {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), first);
}

// The starts among the 32 at `at` whose first and last byte match the
// needle's, as a bit mask. Needs m >= 2.
__attribute__((target("avx2"))) uint32_t CandidatesAvx2(const uint8_t* at, size_t m, __m256i first,
                                                        __m256i last) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m - 1));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
}

// Whether one of the starts in mask (bit k: the start base + k), whose first
// and last bytes match the needle's, is a match. Needs m >= 2.
bool VerifyCandidates(const uint8_t* h, size_t base, uint32_t mask, const uint8_t* needle,
                      size_t m) {
    for (; mask != 0; mask &= mask - 1) {
        const size_t at = base + static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(h + at + 1, needle + 1, m - 2) == 0) return true;
    }
    return false;
}

// Tests the 128 starts at..at + 127: four blocks at once, first by the
// needle's first byte alone, as most of a page has no candidate at all and
// one comparison per block finds that. Only a group with a first-byte hit
// is tested by the last byte too, so data where the first byte is common
// costs little more. Reads up to at + 127 + m - 1.
__attribute__((target("avx2"), always_inline)) inline bool GroupAvx2(const uint8_t* h, size_t at,
                                                                     const uint8_t* needle,
                                                                     size_t m, __m256i first,
                                                                     __m256i last) {
    const __m256i hits[4] = {FirstByteAvx2(h + at, first), FirstByteAvx2(h + at + 32, first),
                             FirstByteAvx2(h + at + 64, first), FirstByteAvx2(h + at + 96, first)};
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(hits[0], hits[1]), _mm256_or_si256(hits[2], hits[3]));
    if (_mm256_testz_si256(any, _mm256_set1_epi8(-1))) return false;
    for (size_t k = 0; k < 4; ++k) {
        const size_t block = at + 32 * k;
        const __m256i lastHits = _mm256_cmpeq_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + block + m - 1)), last);
        const auto mask =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(hits[k], lastHits)));
        if (VerifyCandidates(h, block, mask, needle, m)) return true;
    }
    return false;
}

// Tests the starts of candidate matches by the needle's first and last byte,
// 128 and then 32 at a time; returns true on a match, else sets i to the
// first start it did not test. Needs m >= 2. A block of starts reads up to
// its last start + m - 1, which must stay inside the haystack.
__attribute__((target("avx2"))) bool SearchAvx2(const uint8_t* h, size_t n, const uint8_t* needle,
                                                size_t m, size_t& i) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(needle[m - 1]));
    const size_t starts = n - m + 1;
    for (; i + 128 <= starts; i += 128)
        if (GroupAvx2(h, i, needle, m, first, last)) return true;
    // When there are a group's worth of starts in all, the ones left over
    // are tested by one more group that ends at the last start: testing
    // some starts twice costs less than single blocks and the tail.
    if (i < starts && starts >= 128) {
        const bool found = GroupAvx2(h, starts - 128, needle, m, first, last);
        i = starts;
        return found;
    }
    for (; i + 32 <= starts; i += 32)
        if (VerifyCandidates(h, i, CandidatesAvx2(h + i, m, first, last), needle, m)) return true;
    return false;
}

bool SearchSse2(const uint8_t* h, size_t n, const uint8_t* needle, size_t m, size_t& i) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        if (VerifyCandidates(h, i, mask, needle, m)) return true;
    }
    return false;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

bool ContainsBytes(const uint8_t* haystack, size_t n, const uint8_t* needle, size_t m) {
    if (m == 0 || m > n) return false;
    if (m == 1) return std::memchr(haystack, needle[0], n) != nullptr;
#ifdef VALDOR_X86_SEARCH
    size_t i = 0;
    if (kHasAvx2 && SearchAvx2(haystack, n, needle, m, i)) return true;
    if (SearchSse2(haystack, n, needle, m, i)) return true;
    // The last few starts one by one: memmem's setup costs more than these.
    for (; i + m <= n; ++i)
        if (haystack[i] == needle[0] && std::memcmp(haystack + i, needle, m) == 0) return true;
    return false;
#else
    return memmem(haystack, n, needle, m) != nullptr;
#endif
}
