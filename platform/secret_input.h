#pragma once
#include <optional>
#include <string>

namespace pelunar {

// Whether standard input is a terminal (a person typing) rather than a pipe or a file.
bool standardInputIsTerminal();

// One line of standard input, without its line end; none at its end. On a terminal
// `prompt` goes to standard error first and what is typed is not shown (a password).
std::optional<std::string> readSecretLine(const std::string& prompt);

} // namespace pelunar
