#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/variant.h"

namespace tessary {

// Run-time type information of the component model: objects with a class name, an inheritance
// chain and published properties reachable by name. Classes declare their published properties
// in a table built with the Prop helpers below; the generic accessors read and write them by
// name, so text-driven code (language packages, the code-page converter) can reach any property
// without knowing the class. The components that own other components are in component.h.

class TPersistent;

enum class TypeKind {
  kString,       // text
  kInteger,      // 32-bit integer, optionally with identifiers (clRed, crHourGlass, ...)
  kEnumeration,  // ordinal with one identifier per value
  kSet,          // bit mask; identifier i names bit i
  kClass,        // an object held by the property, reached with GetObjectProp
  kMethod,       // an event: a handler, reached with GetMethodProp and SetMethodProp
};

struct Ident {
  std::string_view name;
  int32_t value;
};

// The declared type of a property: its name as a class declares it ("string", "TColor",
// "TFont", "TComboBoxStyle"), its kind and its identifiers. Names and identifier tables are
// static data (string literals, constant arrays).
struct PropType {
  std::string_view name;
  TypeKind kind;
  std::span<const Ident> idents = {};

  // The value of an identifier, compared without case; nullopt when there is none.
  std::optional<int32_t> ValueOf(std::string_view ident) const;
  // The first identifier with that value; nullopt when there is none.
  std::optional<std::string_view> NameOf(int32_t value) const;
};

// Types shared by many classes.
const PropType& StringType();      // "string"
const PropType& IntegerType();     // "Integer", no identifiers
const PropType& BooleanType();     // enumeration "Boolean": False, True
const PropType& ColorType();       // "TColor": clBlack, clRed, clBlue, clWindow, clBtnFace, ...
const PropType& CharsetType();     // "TFontCharset": ANSI_CHARSET, GB2312_CHARSET, ...
const PropType& CursorType();      // "TCursor": crDefault, crHourGlass, ...
const PropType& FontStylesType();  // set "TFontStyles": fsBold, fsItalic, fsUnderline, fsStrikeOut

// Character-set numbers used by the code-page rules.
inline constexpr int32_t kAnsiCharset = 0;
inline constexpr int32_t kDefaultCharset = 1;
inline constexpr int32_t kGb2312Charset = 134;
inline constexpr int32_t kChineseBig5Charset = 136;

// Colour numbers: RGB as 0x00BBGGRR; system colours have the high bit set.
inline constexpr int32_t kClBlack = 0x000000;
inline constexpr int32_t kClRed = 0x0000FF;
inline constexpr int32_t kClBlue = 0xFF0000;
inline constexpr int32_t kClWindowText = static_cast<int32_t>(0x80000008u);
inline constexpr int32_t kClBtnFace = static_cast<int32_t>(0x8000000Fu);
inline constexpr int32_t kClWindow = static_cast<int32_t>(0x80000005u);
inline constexpr int32_t kClBtnShadow = static_cast<int32_t>(0x80000010u);
inline constexpr int32_t kClBtnHighlight = static_cast<int32_t>(0x80000014u);

// One published property. Exactly the accessors of its kind are set: text accessors for
// kString, ordinal accessors for kInteger/kEnumeration/kSet, object for kClass. A property
// without a setter is read-only. The accessors receive objects of the declaring class.
struct PropInfo {
  std::string_view name;
  PropType type;
  std::function<std::string(const TPersistent&)> get_text = {};
  std::function<void(TPersistent&, std::string_view)> set_text = {};
  std::function<int32_t(const TPersistent&)> get_ordinal = {};
  std::function<void(TPersistent&, int32_t)> set_ordinal = {};
  std::function<TPersistent*(TPersistent&)> get_object = {};
  // kMethod: the handler held in a std::any of the event's own type (empty for none).
  std::function<std::any(const TPersistent&)> get_method = {};
  std::function<void(TPersistent&, const std::any&)> set_method = {};
};

// A class: its name, its parent class (none for the root) and the properties it publishes
// itself. Lookups walk from the class to its ancestors.
struct ClassInfo {
  std::string_view name;
  const ClassInfo* parent;
  std::vector<PropInfo> props;
};

// Root of every object with published properties. A derived class declares
//   static const ClassInfo& StaticClass();
//   const ClassInfo& Class() const override { return StaticClass(); }
// and builds its table once, in a function-local static, with the Prop helpers below.
class TPersistent {
 public:
  TPersistent() = default;
  virtual ~TPersistent() = default;

  static const ClassInfo& StaticClass();
  virtual const ClassInfo& Class() const { return StaticClass(); }

  std::string_view ClassName() const { return Class().name; }
  // True when the object's class or one of its ancestors is named class_name (without case).
  bool InheritsFrom(std::string_view class_name) const;

 protected:
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
};

// The published property of that name (without case) of the object's class chain, the most
// derived declaration first; nullptr when there is none.
const PropInfo* FindPropInfo(const TPersistent& obj, std::string_view name);

// Reads a property as a Variant: text for strings, an integer for integers, the identifier
// for enumerations, "[a,b]" for sets. Raises Exception for a missing or object-typed property.
Variant GetPropValue(const TPersistent& obj, std::string_view name);

// Assigns a property from a Variant, converting as needed:
//  - string: the value's text;
//  - integer: an identifier of the type (without case), else the value as a number;
//  - enumeration: an identifier (without case), an ordinal, or a Boolean for "Boolean";
//  - set: "[a,b]" (brackets optional, blanks around names ignored) or a bit mask.
// Raises Exception, leaving the property unchanged, for a missing, read-only or object-typed
// property and for a value the type cannot take (unknown identifier, text that is no number).
void SetPropValue(TPersistent& obj, std::string_view name, const Variant& value);

// The object held by an object-typed property; nullptr when the property is missing, is not
// object-typed or holds nothing.
TPersistent* GetObjectProp(TPersistent& obj, std::string_view name);

// The handler of an event property as a std::any holding the event's type (empty when no
// handler is assigned); an empty std::any when the property is missing or is no event.
std::any GetMethodProp(const TPersistent& obj, std::string_view name);
// Assigns the handler of an event property: handler holds the event's type, or nothing to
// clear it. Raises Exception for a missing property, one that is no event, and a handler of
// another type.
void SetMethodProp(TPersistent& obj, std::string_view name, const std::any& handler);

// Reads or writes a published text property by name. A missing component, an empty name, or
// a component without a writable text property of that name gives "" or does nothing.
std::string GetTextProperty(const TPersistent* component, std::string_view name);
void SetTextProperty(TPersistent* component, std::string_view name, std::string_view value);

// Builders for property tables. Names are string literals.

// A text property bound to a field.
template <class C>
PropInfo TextProp(std::string_view name, std::string C::*field) {
  return {.name = name,
          .type = StringType(),
          .get_text = [field](const TPersistent& o) { return static_cast<const C&>(o).*field; },
          .set_text = [field](TPersistent& o,
                              std::string_view v) { static_cast<C&>(o).*field = std::string(v); }};
}

// A text property with a getter (const C& -> text) and a setter ((C&, string_view) -> void), or
// nullptr for a read-only property. Member function pointers and lambdas both serve.
template <class C, class Get, class Set>
PropInfo TextProp(std::string_view name, Get get, Set set) {
  PropInfo p{.name = name, .type = StringType()};
  p.get_text = [get](const TPersistent& o) {
    return std::string(std::invoke(get, static_cast<const C&>(o)));
  };
  if constexpr (!std::is_null_pointer_v<Set>) {
    p.set_text = [set](TPersistent& o, std::string_view v) {
      std::invoke(set, static_cast<C&>(o), v);
    };
  }
  return p;
}

// An integer, enumeration or set property bound to a field of an integral or enum type.
template <class C, class M>
PropInfo OrdinalProp(std::string_view name, const PropType& type, M C::*field) {
  static_assert(std::is_integral_v<M> || std::is_enum_v<M>);
  return {.name = name,
          .type = type,
          .get_ordinal =
              [field](const TPersistent& o) {
                return static_cast<int32_t>(static_cast<const C&>(o).*field);
              },
          .set_ordinal = [field](TPersistent& o,
                                 int32_t v) { static_cast<C&>(o).*field = static_cast<M>(v); }};
}

// An ordinal property with a getter (const C& -> number) and a setter ((C&, int32_t) -> void),
// or nullptr for a read-only property.
template <class C, class Get, class Set>
PropInfo OrdinalProp(std::string_view name, const PropType& type, Get get, Set set) {
  PropInfo p{.name = name, .type = type};
  p.get_ordinal = [get](const TPersistent& o) {
    return static_cast<int32_t>(std::invoke(get, static_cast<const C&>(o)));
  };
  if constexpr (!std::is_null_pointer_v<Set>) {
    p.set_ordinal = [set](TPersistent& o, int32_t v) { std::invoke(set, static_cast<C&>(o), v); };
  }
  return p;
}

// An event declared with the type name event_type ("TNotifyEvent"), bound to a field holding
// a std::function (empty for no handler).
template <class C, class M>
PropInfo MethodProp(std::string_view name, std::string_view event_type, M C::*field) {
  return {.name = name,
          .type = {event_type, TypeKind::kMethod},
          .get_method = [field](const TPersistent& o) -> std::any {
            const M& handler = static_cast<const C&>(o).*field;
            return handler ? std::any(handler) : std::any();
          },
          .set_method =
              [field](TPersistent& o, const std::any& handler) {
                M& target = static_cast<C&>(o).*field;
                if (!handler.has_value()) {
                  target = nullptr;
                } else if (const M* h = std::any_cast<M>(&handler)) {
                  target = *h;
                } else {
                  throw std::bad_any_cast();
                }
              }};
}

// An object-typed property declared with the type name class_type ("TFont", "TStrings"),
// bound to a member object.
template <class C, class M>
PropInfo ObjectProp(std::string_view name, std::string_view class_type, M C::*field) {
  static_assert(std::is_base_of_v<TPersistent, M>);
  return {.name = name,
          .type = {class_type, TypeKind::kClass},
          .get_object = [field](TPersistent& o) -> TPersistent* {
            return &(static_cast<C&>(o).*field);
          }};
}

// An object-typed property reached through a getter (C& -> pointer, nullptr for none).
template <class C, class Get>
PropInfo ObjectProp(std::string_view name, std::string_view class_type, Get get) {
  return {.name = name,
          .type = {class_type, TypeKind::kClass},
          .get_object = [get](TPersistent& o) -> TPersistent* {
            return std::invoke(get, static_cast<C&>(o));
          }};
}

}  // namespace tessary
