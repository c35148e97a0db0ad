#include "host/convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "forms/translator.h"
#include "platform/codepage.h"
#include "platform/exception.h"

namespace tessary::host {
namespace {

constexpr int kGb = 936, kBig5 = 950;
// Texts are converted a piece at a time, cut after a line end, so that any file fits.
constexpr size_t kPiece = 1 << 20;

[[noreturn]] void CannotRead(const std::string& name, const std::string& why) {
  throw Exception("cannot read " + name + ": " + why);
}

}  // namespace

int RunConvert(const ConvertArgs& args) {
  const bool to_big5 = args.direction == "to-big5";
  std::ifstream file;
  if (args.file) {
    std::error_code ec;
    if (!std::filesystem::exists(*args.file, ec)) CannotRead(*args.file, "no such file");
    if (std::filesystem::is_directory(*args.file, ec)) CannotRead(*args.file, "it is a directory");
    file.open(*args.file, std::ios::binary);
    if (!file) CannotRead(*args.file, std::strerror(errno));
  }
  std::istream& in = args.file ? static_cast<std::istream&>(file) : std::cin;
  const TTranslator translator;

  const int from = to_big5 ? kGb : kBig5, to = to_big5 ? kBig5 : kGb;
  const auto convert = [&](std::string_view piece) {
    std::string source = args.utf8 ? Utf8ToCodePage(piece, from) : std::string(piece);
    std::string out;
    if (to_big5) {
      translator.ConvertToBig5(source, out);
    } else {
      translator.ConvertToGB(source, out);
    }
    if (args.utf8) out = CodePageToUtf8(out, to);
    std::fwrite(out.data(), 1, out.size(), stdout);
  };

  std::string pending;
  std::string buffer(kPiece, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    pending.append(buffer.data(), static_cast<size_t>(in.gcount()));
    const size_t cut = pending.rfind('\n');
    if (cut == std::string::npos) continue;
    convert(std::string_view(pending).substr(0, cut + 1));
    pending.erase(0, cut + 1);
  }
  if (in.bad()) CannotRead(args.file.value_or("standard input"), std::strerror(errno));
  convert(pending);
  if (std::fflush(stdout) != 0)
    throw Exception(std::string("cannot write the result: ") + std::strerror(errno));
  return 0;
}

}  // namespace tessary::host
