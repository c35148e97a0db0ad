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

[[noreturn]] void CannotRead(const std::string& name, const std::string& why) {
  throw Exception("cannot read " + name + ": " + why);
}

void Write(std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    throw Exception(std::string("cannot write the result: ") + std::strerror(errno));
  }
}

}  // namespace

size_t CharacterBoundary(std::string_view text, bool utf8) {
  if (utf8) {
    // Back over at most three continuation bytes to the start of the last character.
    size_t cut = text.size();
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut - 1]) & 0xC0) == 0x80;
         ++i) {
      --cut;
    }
    if (cut > 0 && static_cast<unsigned char>(text[cut - 1]) >= 0xC0) --cut;  // its lead byte
    return cut > 0 ? cut : text.size();
  }
  // GB and Big5: a byte from 0x81 up starts a two-byte character. The text starts at a
  // character, so it is read from the front.
  size_t at = 0, last = 0;
  while (at < text.size()) {
    last = at;
    const auto c = static_cast<unsigned char>(text[at]);
    at += c >= 0x81 && c <= 0xFE ? 2 : 1;
  }
  return at == text.size() ? text.size() : (last > 0 ? last : text.size());
}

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
    // Every character gives at least a "?": nothing back for a text means the library failed
    // (it has no other way to say so).
    if (!source.empty() && out.empty()) {
      throw Exception("cannot convert the text: " + translator.LibraryFile() +
                      " gave nothing back (out of memory?)");
    }
    if (args.utf8) out = CodePageToUtf8(out, to);
    Write(out);
  };

  // The text goes through a piece at a time, cut after its last line end, or at the last
  // character boundary when a piece holds no line end, so that memory stays bounded.
  std::string pending;
  std::string buffer(kConvertPiece, '\0');
  const auto pass_on = [&](bool at_end) {
    while (pending.size() >= kConvertPiece || (at_end && !pending.empty())) {
      const std::string_view head = std::string_view(pending).substr(0, kConvertPiece);
      size_t cut = head.size();
      if (pending.size() > head.size() || !at_end) {
        const size_t line_end = head.rfind('\n');
        cut =
            line_end != std::string_view::npos ? line_end + 1 : CharacterBoundary(head, args.utf8);
      }
      convert(head.substr(0, cut));
      pending.erase(0, cut);
    }
  };
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    pending.append(buffer.data(), static_cast<size_t>(in.gcount()));
    pass_on(false);
  }
  if (in.bad()) CannotRead(args.file.value_or("standard input"), std::strerror(errno));
  pass_on(true);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw Exception(std::string("cannot write the result: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace tessary::host
