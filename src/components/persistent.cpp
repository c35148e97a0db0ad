/*
 * Implements the property model declared in persistent.h: the shared type tables, identifier
 * lookups, class-chain walks and the generic by-name accessors. GetPropValue and SetPropValue find
 * a property with RequireProp, then dispatch on its type kind. Reading turns ordinals back into
 * identifiers or "[a,b]" set text. Writing sends every non-text value through ToOrdinal before the
 * setter is called, so a rejected value raises before anything is stored. Identifier and property
 * names are compared without case throughout, and each PropType accessor returns a function-local
 * constant whose identifier span points into this file's static arrays.
 */
#include "components/persistent.h"

#include <string>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// Builds the "property X of Class" phrase that ends the error messages raised in this file.
std::string Describe(const TPersistent& obj, const PropInfo& prop) {
  return "property " + std::string(prop.name) + " of " + std::string(obj.ClassName());
}

// Uses the variant's type name in parentheses when the value has no text form, so the message
// always names something; a text "lbFancy" written to Style of a TListBox gives "'lbFancy' is not
// a valid value of TListBoxStyle for property Style of TListBox".
[[noreturn]] void InvalidValue(const TPersistent& obj, const PropInfo& prop, const Variant& value) {
  const std::string text =
      value.TryToText().value_or("(" + std::string(VarTypeName(value.Type())) + ")");
  throw Exception("'" + text + "' is not a valid value of " + std::string(prop.type.name) +
                  " for " + Describe(obj, prop));
}

// Throwing form of FindPropInfo for the accessors that must report a missing property; the lookup
// already covers the ancestors.
const PropInfo& RequireProp(const TPersistent& obj, std::string_view name) {
  if (const PropInfo* p = FindPropInfo(obj, name)) return *p;
  throw Exception(std::string(obj.ClassName()) + " has no property " + std::string(name));
}

// Mask of the bits the set's identifiers name; identifiers outside 0..31 are skipped because they
// name no bit of a 32-bit mask. For fsBold..fsStrikeOut (0..3) this gives 0xF.
int32_t ValidBits(const PropType& type) {
  uint32_t bits = 0;
  for (const Ident& i : type.idents) {
    if (i.value >= 0 && i.value < 32) bits |= 1u << i.value;
  }
  return static_cast<int32_t>(bits);
}

// Lists identifiers in table order, not bit order, and drops set bits that have no identifier;
// with the font styles, mask 5 gives "[fsBold,fsUnderline]" and mask 0 gives "[]".
std::string SetToText(const PropType& type, int32_t mask) {
  std::string out = "[";
  for (const Ident& i : type.idents) {
    if (i.value < 0 || i.value >= 32 || (static_cast<uint32_t>(mask) & (1u << i.value)) == 0) {
      continue;
    }
    // A size above 1 means a name already follows the opening bracket, so a separator is needed.
    if (out.size() > 1) out += ',';
    out += i.name;
  }
  return out + "]";
}

// Strips one pair of outer brackets only when both are present, skips empty items as in "a,,b" or
// a trailing comma, and rejects the whole text on any unknown name; "[fsItalic, fsBold]" gives 3,
// while "" and "[]" give 0.
std::optional<int32_t> TextToSet(const PropType& type, std::string_view text) {
  text = TrimBlanks(text);
  if (text.starts_with('[') && text.ends_with(']')) text = text.substr(1, text.size() - 2);
  uint32_t mask = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = TrimBlanks(text.substr(0, comma));
    // The last item has no comma after it; emptying text ends the loop once that item is handled.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    const auto bit = type.ValueOf(item);
    if (!bit || *bit < 0 || *bit >= 32) return std::nullopt;
    mask |= 1u << *bit;
  }
  return static_cast<int32_t>(mask);
}

// The ordinal a value gives a property of that type, or nullopt when the type cannot take it.
std::optional<int32_t> ToOrdinal(const PropType& type, const Variant& value) {
  switch (type.kind) {
    case TypeKind::kInteger:
      // An identifier wins over a numeric reading of the same text; otherwise the text must
      // convert as a number. For TColor, "clRed" gives 0x0000FF and "255" gives 255.
      if (value.IsText()) {
        if (auto v = type.ValueOf(value.Text())) return v;
      }
      return value.TryToInt();
    case TypeKind::kEnumeration: {
      std::optional<int32_t> v;
      // Booleans map to 0 and 1, matching False and True of the Boolean type; whatever the source,
      // the result must be a value the enumeration names, so 7 is rejected for TComboBoxStyle.
      if (value.Type() == VarType::kBoolean) {
        v = value.ToBool() ? 1 : 0;
      } else if (value.IsText()) {
        v = type.ValueOf(value.Text());
        if (!v) v = value.TryToInt();
      } else {
        v = value.TryToInt();
      }
      if (v && type.NameOf(*v)) return v;
      return std::nullopt;
    }
    case TypeKind::kSet: {
      if (value.IsText()) return TextToSet(type, value.Text());
      const auto v = value.TryToInt();
      // A numeric mask passes only when it sets no bit outside the named ones: for the font
      // styles, 3 passes and 16 fails.
      if (v && (*v & ~ValidBits(type)) == 0) return v;
      return std::nullopt;
    }
    case TypeKind::kString:
    case TypeKind::kClass:
    case TypeKind::kMethod:
      // SetPropValue handles strings itself and rejects the class and method kinds before it
      // reaches this function.
      break;
  }
  return std::nullopt;
}

constexpr Ident kBooleanIdents[] = {{"False", 0}, {"True", 1}};

// Sets the high bit that marks a system colour over its index; SysColor(15) equals kClBtnFace in
// the header.
constexpr int32_t SysColor(uint32_t index) { return static_cast<int32_t>(0x80000000u | index); }

// clSilver and clLtGray share a value, as do clGray and clDkGray, so NameOf reports the earlier
// name of each pair, while ValueOf accepts either name.
constexpr Ident kColorIdents[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    {"clScrollBar", SysColor(0)},
    {"clBackground", SysColor(1)},
    {"clActiveCaption", SysColor(2)},
    {"clInactiveCaption", SysColor(3)},
    {"clMenu", SysColor(4)},
    {"clWindow", SysColor(5)},
    {"clWindowFrame", SysColor(6)},
    {"clMenuText", SysColor(7)},
    {"clWindowText", SysColor(8)},
    {"clCaptionText", SysColor(9)},
    {"clActiveBorder", SysColor(10)},
    {"clInactiveBorder", SysColor(11)},
    {"clAppWorkSpace", SysColor(12)},
    {"clHighlight", SysColor(13)},
    {"clHighlightText", SysColor(14)},
    {"clBtnFace", SysColor(15)},
    {"clBtnShadow", SysColor(16)},
    {"clGrayText", SysColor(17)},
    {"clBtnText", SysColor(18)},
    {"clInactiveCaptionText", SysColor(19)},
    {"clBtnHighlight", SysColor(20)},
    {"cl3DDkShadow", SysColor(21)},
    {"cl3DLight", SysColor(22)},
    {"clInfoText", SysColor(23)},
    {"clInfoBk", SysColor(24)},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
};

constexpr Ident kCharsetIdents[] = {
    {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
    {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
    {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
    {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
    {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
    {"OEM_CHARSET", 255},
};

// crSizeAll and crSize share -22. Because TCursor is an integer type, a number with no identifier
// here, such as -5, is still accepted as a plain number.
constexpr Ident kCursorIdents[] = {
    {"crDefault", 0},     {"crNone", -1},     {"crArrow", -2},      {"crCross", -3},
    {"crIBeam", -4},      {"crSizeNESW", -6}, {"crSizeNS", -7},     {"crSizeNWSE", -8},
    {"crSizeWE", -9},     {"crUpArrow", -10}, {"crHourGlass", -11}, {"crDrag", -12},
    {"crNoDrop", -13},    {"crHSplit", -14},  {"crVSplit", -15},    {"crMultiDrag", -16},
    {"crSQLWait", -17},   {"crNo", -18},      {"crAppStart", -19},  {"crHelp", -20},
    {"crHandPoint", -21}, {"crSizeAll", -22}, {"crSize", -22},
};

// Values are bit positions for the set type, not masks.
constexpr Ident kFontStyleIdents[] = {
    {"fsBold", 0}, {"fsItalic", 1}, {"fsUnderline", 2}, {"fsStrikeOut", 3}};

// Only string-kind properties qualify, so the text helpers ignore a same-named property of another
// kind instead of raising.
const PropInfo* FindTextProp(const TPersistent* component, std::string_view name) {
  if (component == nullptr || name.empty()) return nullptr;
  const PropInfo* prop = FindPropInfo(*component, name);
  return prop != nullptr && prop->type.kind == TypeKind::kString ? prop : nullptr;
}

}  // namespace

// Linear scan in table order with a case-insensitive match; if names repeat, the first one wins.
std::optional<int32_t> PropType::ValueOf(std::string_view ident) const {
  for (const Ident& i : idents) {
    if (SameAscii(i.name, ident)) return i.value;
  }
  return std::nullopt;
}

// Exact match in table order, so for shared values the earlier identifier is the one reported.
std::optional<std::string_view> PropType::NameOf(int32_t value) const {
  for (const Ident& i : idents) {
    if (i.value == value) return i.name;
  }
  return std::nullopt;
}

// Each shared type is a function-local constant, which gives one object with a stable address and
// no dependence on initialisation order across translation units.
const PropType& StringType() {
  static constexpr PropType type{"string", TypeKind::kString};
  return type;
}
const PropType& IntegerType() {
  static constexpr PropType type{"Integer", TypeKind::kInteger};
  return type;
}
const PropType& BooleanType() {
  static constexpr PropType type{"Boolean", TypeKind::kEnumeration, kBooleanIdents};
  return type;
}
const PropType& ColorType() {
  static constexpr PropType type{"TColor", TypeKind::kInteger, kColorIdents};
  return type;
}
const PropType& CharsetType() {
  static constexpr PropType type{"TFontCharset", TypeKind::kInteger, kCharsetIdents};
  return type;
}
const PropType& CursorType() {
  static constexpr PropType type{"TCursor", TypeKind::kInteger, kCursorIdents};
  return type;
}
const PropType& FontStylesType() {
  static constexpr PropType type{"TFontStyles", TypeKind::kSet, kFontStyleIdents};
  return type;
}

// The root has no parent and no properties, and every class-chain walk ends here.
const ClassInfo& TPersistent::StaticClass() {
  static const ClassInfo info{"TPersistent", nullptr, {}};
  return info;
}

// Walks from the dynamic class through its parents; for a TListBox, "twincontrol" matches because
// names are compared without case.
bool TPersistent::InheritsFrom(std::string_view class_name) const {
  for (const ClassInfo* c = &Class(); c != nullptr; c = c->parent) {
    if (SameAscii(c->name, class_name)) return true;
  }
  return false;
}

// Searches each class's own table before its parent's, so a derived class can redeclare a name and
// hide the ancestor's entry.
const PropInfo* FindPropInfo(const TPersistent& obj, std::string_view name) {
  for (const ClassInfo* c = &obj.Class(); c != nullptr; c = c->parent) {
    for (const PropInfo& p : c->props) {
      if (SameAscii(p.name, name)) return &p;
    }
  }
  return nullptr;
}

Variant GetPropValue(const TPersistent& obj, std::string_view name) {
  const PropInfo& prop = RequireProp(obj, name);
  switch (prop.type.kind) {
    case TypeKind::kString:
      return prop.get_text(obj);
    case TypeKind::kInteger:
      return prop.get_ordinal(obj);
    case TypeKind::kEnumeration: {
      const int32_t v = prop.get_ordinal(obj);
      // An ordinal with no identifier is returned as a plain number rather than rejected.
      if (auto ident = prop.type.NameOf(v)) return *ident;
      return v;
    }
    case TypeKind::kSet:
      return SetToText(prop.type, prop.get_ordinal(obj));
    // The class kind leaves the switch and reaches the throw that follows it.
    case TypeKind::kClass:
      break;
    case TypeKind::kMethod:
      throw Exception(Describe(obj, prop) + " is an event, not a value");
  }
  throw Exception(Describe(obj, prop) + " holds an object, not a value");
}

void SetPropValue(TPersistent& obj, std::string_view name, const Variant& value) {
  const PropInfo& prop = RequireProp(obj, name);
  if (prop.type.kind == TypeKind::kClass) {
    throw Exception(Describe(obj, prop) + " holds an object and cannot take a value");
  }
  if (prop.type.kind == TypeKind::kMethod) {
    throw Exception(Describe(obj, prop) + " is an event and cannot take a value");
  }
  // Checks both setter slots, so a property without a setter raises here whatever its kind.
  if (!prop.set_text && !prop.set_ordinal) throw Exception(Describe(obj, prop) + " is read-only");
  if (prop.type.kind == TypeKind::kString) {
    const auto text = value.TryToText();
    // InvalidValue never returns, so the dereference below runs only with a text value.
    if (!text) InvalidValue(obj, prop, value);
    prop.set_text(obj, *text);
    return;
  }
  const auto ordinal = ToOrdinal(prop.type, value);
  if (!ordinal) InvalidValue(obj, prop, value);
  // Conversion is finished before this call, so a rejected value leaves the property unchanged.
  prop.set_ordinal(obj, *ordinal);
}

// Never raises: a missing property or one that is no event gives an empty std::any, the same
// result as an unassigned handler.
std::any GetMethodProp(const TPersistent& obj, std::string_view name) {
  const PropInfo* prop = FindPropInfo(obj, name);
  if (prop == nullptr || prop->type.kind != TypeKind::kMethod) return {};
  return prop->get_method(obj);
}

void SetMethodProp(TPersistent& obj, std::string_view name, const std::any& handler) {
  const PropInfo& prop = RequireProp(obj, name);
  if (prop.type.kind != TypeKind::kMethod) throw Exception(Describe(obj, prop) + " is no event");
  // The setter reports a handler of the wrong type with std::bad_any_cast; here that becomes an
  // Exception naming the event type.
  try {
    prop.set_method(obj, handler);
  } catch (const std::bad_any_cast&) {
    throw Exception(Describe(obj, prop) + " takes a handler of type " +
                    std::string(prop.type.name));
  }
}

// Returns nullptr instead of raising for a missing property or one that is not object-typed.
TPersistent* GetObjectProp(TPersistent& obj, std::string_view name) {
  const PropInfo* prop = FindPropInfo(obj, name);
  if (prop == nullptr || prop->type.kind != TypeKind::kClass) return nullptr;
  return prop->get_object(obj);
}

std::string GetTextProperty(const TPersistent* component, std::string_view name) {
  const PropInfo* prop = FindTextProp(component, name);
  return prop != nullptr ? prop->get_text(*component) : std::string();
}

void SetTextProperty(TPersistent* component, std::string_view name, std::string_view value) {
  const PropInfo* prop = FindTextProp(component, name);
  // A read-only text property has no set_text and is skipped without error.
  if (prop != nullptr && prop->set_text) prop->set_text(*component, value);
}

}  // namespace tessary
