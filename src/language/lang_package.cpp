/*
 * Reads interface texts from XML language packages and sets component properties by path.
 * GetLangDir picks the client or server configuration by design type, maps its interface code page
 * to a language code and checks that the folder exists. GetLangMsg appends section plus ".Lng" and
 * hands the file to ReadLangMsg. ReadLangMsg returns the Msg attribute of the first element named
 * by the key, in the requested code page, or the default text. SetPropPath walks a dotted path
 * through object-typed published properties before assigning.
 */
#include "language/lang_package.h"

#include "common/text.h"
#include "config/tessary_ini.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace tessary {
namespace {

// Code page to language code pairs, searched in order by CodePageToLangCode.
constexpr std::string_view kLangCodes[][2] = {{"936", "CHS"}, {"950", "CHT"}, {"437", "ENG"}};

bool IsPlainInteger(const Variant& v) {
  switch (v.Type()) {
    case VarType::kSmallInt:
    case VarType::kInteger:
    case VarType::kByte:
    case VarType::kInt64:
      return true;
    default:
      return false;
  }
}

// install_dir is joined without a separator, so it must end in one. A missing folder gives "", and
// GetLangMsg then looks for the package in the current directory.
std::string LangDir(std::string_view code_page, std::string_view install_dir) {
  const std::string code = CodePageToLangCode(code_page);
  if (code.empty()) return {};
  const std::string dir = std::string(install_dir) + "MultiLanguage\\" + code + "\\";
  return DirectoryExists(dir) ? dir : std::string();
}

// Identifier values follow the order of TDesignType, dtClient 0 and dtServer 1.
constexpr Ident kDesignTypeIdents[] = {{"dtClient", 0}, {"dtServer", 1}};

}  // namespace

const PropType& DesignTypeType() {
  static constexpr PropType type{"TDesignType", TypeKind::kEnumeration, kDesignTypeIdents};
  return type;
}

std::string CodePageToLangCode(std::string_view code_page) {
  for (const auto& [page, code] : kLangCodes) {
    if (page == code_page) return std::string(code);
  }
  return {};
}

std::string GetLangDir(TDesignType design_type) {
  if (design_type == TDesignType::dtServer) {
    const TTessaryIniS ini;
    return LangDir(ini.UICodePage, ini.ServerPath);
  }
  const TTessaryIniC ini;
  return LangDir(ini.UICodePage, ini.ClientPath);
}

void GetLangMsg(TDesignType design_type, std::string_view section, std::string_view key,
                std::string& out, std::string_view default_text) {
  GetLangMsg(design_type, section, key, out, default_text, SystemCodePage());
}

void GetLangMsg(TDesignType design_type, std::string_view section, std::string_view key,
                std::string& out, std::string_view default_text, int code_page) {
  std::string file;
  // Only the configuration read is guarded here; ReadLangMsg handles its own failures.
  try {
    file = GetLangDir(design_type) + std::string(section) + ".Lng";
  } catch (...) {
    out = std::string(default_text);
    return;
  }
  ReadLangMsg(file, key, default_text, out, code_page);
}

void ReadLangMsg(std::string_view file_name, std::string_view key, std::string_view default_text,
                 std::string& out) {
  ReadLangMsg(file_name, key, default_text, out, SystemCodePage());
}

void ReadLangMsg(std::string_view file_name, std::string_view key, std::string_view default_text,
                 std::string& out, int code_page) {
  try {
    // A text that is no XML name names no element; XPath would read some of them as
    // patterns ("" as "///@Msg", any Msg at all).
    if (IsXmlName(key) && FileExists(file_name)) {
      const XmlDocument doc = LoadXMLFile(file_name);
      const XmlNode node =
          doc.DocumentElement().SelectSingleNode("//" + std::string(key) + "/@Msg");
      if (node) {
        out = GetNodeText(node, code_page);
        return;
      }
    }
  } catch (...) {
    // Any failure reads as a missing text.
  }
  out = std::string(default_text);
}

std::string GetNodeText(const XmlNode& node) { return GetNodeText(node, SystemCodePage()); }

std::string GetNodeText(const XmlNode& node, int code_page) {
  return node.Type() == XmlNodeType::kAttribute ? node.Text(code_page) : std::string();
}

void ExtractField(std::string_view text, std::string_view separator, int field, std::string& out) {
  out = GetField(text, separator, field);
}

bool SetPropPath(TPersistent* obj, std::string_view path, const Variant& value) {
  try {
    // Each segment before a dot replaces obj with its object property. E.g. "Font.Name" leaves obj
    // as Font and path as "Name". A null obj passes through GetClassProp to the check below.
    for (size_t dot = path.find('.'); dot != std::string_view::npos; dot = path.find('.')) {
      obj = GetClassProp(obj, path.substr(0, dot));
      path.remove_prefix(dot + 1);
    }
    if (obj == nullptr) return false;
    const PropInfo* prop = FindPropInfo(*obj, path);
    // A property obj does not publish counts as success with nothing changed.
    if (prop == nullptr) return true;
    const TypeKind kind = prop->type.kind;
    // Enumeration and set values given as text are trimmed before assignment; integer variants go
    // through unchanged.
    if ((kind == TypeKind::kEnumeration || kind == TypeKind::kSet) && !IsPlainInteger(value)) {
      SetPropValue(*obj, path, Variant(Trim(value.ToText())));
    } else {
      SetPropValue(*obj, path, value);
    }
    return true;
  } catch (...) {
    return false;
  }
}

TPersistent* GetClassProp(TPersistent* obj, std::string_view name) {
  return obj == nullptr ? nullptr : GetObjectProp(*obj, name);
}

}  // namespace tessary
