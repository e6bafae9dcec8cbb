#pragma once
// File names are bytes; the window shows text. A name that is not valid UTF-8
// still has to open as the same file after it went through a text field, so
// each byte that is not part of valid UTF-8 is kept as one of the code points
// U+DC80 to U+DCFF (which valid UTF-8 never yields) and turned back into that
// byte on the way out.

#include <QString>
#include <string>

namespace ui {

QString PathText(const std::string& bytes);
std::string PathBytes(const QString& text);

}  // namespace ui
