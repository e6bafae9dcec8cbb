#pragma once
// One checked view of untrusted bytes: every read of a page, a record or a
// value goes through it, and a read that would leave the bytes gives no
// value instead of reading past them. Offsets and lengths are tested so that
// their sum cannot overflow.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "ese/byte_order.h"

class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : m_bytes(data, size) {}
    explicit ByteView(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

    // Whether len bytes from pos lie inside the view (never overflows; a
    // negative position or length given as a signed number converts to one
    // far beyond the view and is refused as well).
    bool Contains(size_t pos, size_t len) const {
        return pos <= m_bytes.size() && len <= m_bytes.size() - pos;
    }

    std::optional<uint8_t> U8(size_t pos) const {
        if (!Contains(pos, size_t{1})) return std::nullopt;
        return m_bytes[pos];
    }
    std::optional<uint16_t> U16(size_t pos) const { return Read<2>(pos, LoadU16); }
    std::optional<uint32_t> U32(size_t pos) const { return Read<4>(pos, LoadU32); }
    std::optional<uint64_t> U64(size_t pos) const { return Read<8>(pos, LoadU64); }
    // The 8 bytes from pos as a big-endian number (the byte order of keys).
    std::optional<uint64_t> U64BigEndian(size_t pos) const {
        return Read<8>(pos, LoadU64BigEndian);
    }
    // The len bytes from pos, or nothing when they leave the view.
    std::optional<ByteView> Sub(size_t pos, size_t len) const {
        if (!Contains(pos, len)) return std::nullopt;
        return ByteView(m_bytes.subspan(pos, len));
    }

private:
    // The number the loader makes of the size bytes from pos, when they lie inside.
    template <size_t size, typename Number>
    std::optional<Number> Read(size_t pos, Number (*load)(const uint8_t*)) const {
        if (!Contains(pos, size)) return std::nullopt;
        return load(m_bytes.data() + pos);
    }

    std::span<const uint8_t> m_bytes;
};

// Reads a view front to back; a read past the end gives nothing and leaves
// the position where it was.
class ByteCursor {
public:
    explicit ByteCursor(ByteView view, size_t position = 0) : m_view(view), m_pos(position) {}

    size_t Position() const { return m_pos; }

    std::optional<uint8_t> U8() { return Advance(m_view.U8(m_pos), 1); }
    std::optional<uint16_t> U16() { return Advance(m_view.U16(m_pos), 2); }
    std::optional<uint32_t> U32() { return Advance(m_view.U32(m_pos), 4); }

private:
    template <typename T>
    std::optional<T> Advance(std::optional<T> value, size_t size) {
        if (value) m_pos += size;
        return value;
    }

    ByteView m_view;
    size_t m_pos;
};
