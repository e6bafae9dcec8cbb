#pragma once
// Stores whose bytes are easy to hand out wrongly: attachment tables whose
// long values share their ids, pictures of one solid colour to tell them
// apart at a glance, an RTF body whose binary data holds a zero byte, and a
// mail whose attachment outweighs what a preview can load.

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture/store_builder.h"

namespace recovered_bytes {

// An uncompressed 24-bit BMP picture of one colour, width x height pixels
// (3,126 bytes at 32 x 32: long enough for a long-value tree).
std::string SolidBitmap(int width, int height, uint8_t red, uint8_t green, uint8_t blue);

// The five attachment tables of the older layout, in the order the program
// once searched them.
inline const char* const kAttachmentTables[] = {"1-23", "1-24", "1-A", "1-25", "1-26"};

// Two mails whose attachments fill the five attachment tables alike: every
// table holds, in key order, a picture of its own colour and a data block of
// its own bytes, so that each table numbers its two long values 1 and 2.
//  - kBlueMail, "Blue picture": an HTML mail showing the picture of "1-24",
//    which is blue, by its content id "picture@blue"; the picture of "1-23"
//    under the same long-value id is red.
//  - kEveryTableMail, "Every table": the other nine attachments.
constexpr uint64_t kBlueMail = 0x0100000000002001ull;
constexpr uint64_t kEveryTableMail = 0x0100000000002002ull;
std::vector<fixture::ItemDesc> CollidingLongValueMails();

// An RTF body whose "\bin" data holds a zero byte, with text after it.
std::string RtfWithZeroByte();
// The text that follows the zero byte in it.
inline constexpr const char* kTextAfterZero = "Text after the binary data survives.";

}  // namespace recovered_bytes
