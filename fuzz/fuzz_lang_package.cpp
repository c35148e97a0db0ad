// Language packages (.Lng XML files in any declared encoding). The first line of the input is
// the message key looked up, the rest the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "language/lang_package.h"
#include "language/xml_document.h"

namespace {

// A file in memory that every input is written to, named by its /proc path.
const int kFile = memfd_create("lang_package", 0);
const std::string kPath = "/proc/self/fd/" + std::to_string(kFile);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t eol = text.find('\n');
  const std::string key(text.substr(0, eol));
  text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
  if (ftruncate(kFile, 0) != 0 ||
      pwrite(kFile, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return 0;
  }
  std::string out;
  for (const std::string& k : {key, std::string("sNoAssignSQL")}) {
    tessary::ReadLangMsg(kPath, k, "default", out);
  }
  const tessary::XmlDocument doc = tessary::XmlDocument::LoadFile(kPath);
  const tessary::XmlNode root = doc.DocumentElement();
  for (int i = 0; i < root.AttributeCount(); ++i) tessary::GetNodeText(root.Attribute(i));
  return 0;
}
