#pragma once
#include <string>

namespace pelunar {

// The main window's status bar: one text across its width, replaced by every report.
// Texts are Windows-1251 bytes.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setText(const std::string& text) = 0;
};

} // namespace pelunar
