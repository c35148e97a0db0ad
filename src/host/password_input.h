#pragma once

// The text of "tessary-batch password" when it is not on the command line, where ps and the
// shell's history would show it.

#include <istream>
#include <string>

namespace tessary::host {

// The first line of in, without its line end ("\n" or "\r\n"); its other characters, blanks
// included, are the password. Raises Exception when in holds nothing at all.
std::string ReadSecretLine(std::istream& in);

// Reads the text from standard input: one line. On a terminal it asks for it on standard error
// with prompt and does not echo what is typed. Raises Exception as ReadSecretLine does.
std::string ReadSecretFromStandardInput(const std::string& prompt);

}  // namespace tessary::host
