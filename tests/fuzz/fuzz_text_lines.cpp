// The text-line reader with its encoding choice, over arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/text_file.h"
#include "text/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const pelunar::TextFileContent content = pelunar::decodeText(bytes);
    const pelunar::TextLines lines = pelunar::splitLines(content.text);
    // Normalising the breaks must not change the lines, and joining them back gives
    // lines that split the same way.
    if (pelunar::splitLines(pelunar::normalizeLineBreaks(content.text)) != lines) __builtin_trap();
    if (pelunar::splitLines(pelunar::joinLinesCrLf(lines)) != lines) __builtin_trap();
    // A text read as UTF-8 and written back the same way reads the same again.
    const std::string again = pelunar::encodeText(content.text, content.encoding);
    if (pelunar::decodeText(again).text != content.text) __builtin_trap();
    return 0;
}
