#include "ese/byte_search.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VALDOR_X86_SEARCH 1
#endif

namespace {

#ifdef VALDOR_X86_SEARCH
// Tests the starts of candidate matches by the needle's first and last byte,
// 32 at a time; returns true on a match, else sets i to the first start it
// did not test. Needs m >= 2.
__attribute__((target("avx2"))) uint32_t CandidatesAvx2(const uint8_t* at, size_t m, __m256i first,
                                                        __m256i last) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + m - 1));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
}

// Tests the starts of candidate matches by the needle's first and last byte,
// 32 at a time; returns true on a match, else sets i to the first start it
// did not test. Needs m >= 2. A block of starts i .. i + 31 reads up to
// i + m - 1 + 31, which must stay inside the haystack.
__attribute__((target("avx2"))) bool SearchAvx2(const uint8_t* h, size_t n, const uint8_t* needle,
                                                size_t m, size_t& i) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(needle[m - 1]));
    auto verify = [&](size_t base, uint32_t mask) {
        for (; mask != 0; mask &= mask - 1) {
            const size_t at = base + static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(h + at + 1, needle + 1, m - 2) == 0) return true;
        }
        return false;
    };
    // Four blocks at a time: most of a page has no candidate at all.
    for (; i + m - 1 + 128 <= n; i += 128) {
        const uint32_t masks[4] = {
            CandidatesAvx2(h + i, m, first, last), CandidatesAvx2(h + i + 32, m, first, last),
            CandidatesAvx2(h + i + 64, m, first, last), CandidatesAvx2(h + i + 96, m, first, last)};
        if ((masks[0] | masks[1] | masks[2] | masks[3]) == 0) continue;
        for (size_t k = 0; k < 4; ++k)
            if (verify(i + 32 * k, masks[k])) return true;
    }
    for (; i + m - 1 + 32 <= n; i += 32)
        if (verify(i, CandidatesAvx2(h + i, m, first, last))) return true;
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
        while (mask != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            if (std::memcmp(h + at + 1, needle + 1, m - 2) == 0) return true;
            mask &= mask - 1;
        }
    }
    return false;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

bool ContainsBytes(const uint8_t* haystack, size_t n, const uint8_t* needle, size_t m) {
    if (m == 0 || m > n) return false;
    size_t i = 0;
#ifdef VALDOR_X86_SEARCH
    if (m >= 2) {
        if (kHasAvx2 && SearchAvx2(haystack, n, needle, m, i)) return true;
        if (SearchSse2(haystack, n, needle, m, i)) return true;
    }
#endif
    // The last few starts, and every start on other processors.
    return i < n && memmem(haystack + i, n - i, needle, m) != nullptr;
}
