#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/variant.h"

namespace tessary {

// A small component model: objects with a class name, an inheritance chain and published
// properties reachable by name, and components that own other components. Classes declare
// their published properties in a table; the generic accessors below read and write them by
// name, so text-driven code (language packages, the code-page converter) can reach any
// property without knowing the class.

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
const PropType& StringType();   // "string"
const PropType& IntegerType();  // "Integer", no identifiers
const PropType& BooleanType();  // enumeration "Boolean": False, True
const PropType& ColorType();    // "TColor": clBlack, clRed, clBlue, clWindow, clBtnFace, ...
const PropType& CharsetType();  // "TFontCharset": ANSI_CHARSET, GB2312_CHARSET, ...
const PropType& CursorType();   // "TCursor": crDefault, crHourGlass, ...
const PropType& FontStylesType();  // set "TFontStyles": fsBold, fsItalic, fsUnderline, fsStrikeOut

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
          .get_ordinal = [field](const TPersistent& o) {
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

// Raises Exception "List index out of bounds (index)" unless 0 <= index < count.
void CheckListIndex(int index, int count);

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

// Font of a control. Published: Charset, Color, Height, Name, Style.
class TFont : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  std::string Name = "MS Sans Serif";
  int32_t Height = -11;
  int32_t Color = kClWindowText;
  int32_t Charset = kDefaultCharset;
  uint32_t Style = 0;  // bits of FontStylesType()
};

// A list of text lines (the items of a combo box, the lines of a memo). Publishes nothing;
// its lines are reached through the methods.
class TStrings : public TPersistent {
 public:
  TStrings() = default;
  TStrings(std::initializer_list<std::string> lines) : lines_(lines) {}
  // Copies the lines only: OnChange belongs to the control that holds the list.
  TStrings(const TStrings& other) : TPersistent(other), lines_(other.lines_) {}
  TStrings& operator=(const TStrings& other) {
    lines_ = other.lines_;
    Changed(-1);
    return *this;
  }
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(lines_.size()); }
  // Line i; raises Exception "List index out of bounds (i)" outside 0..Count()-1.
  const std::string& Strings(int index) const;
  void Put(int index, std::string_view line);
  void Add(std::string_view line) {
    lines_.emplace_back(line);
    Changed(Count() - 1);
  }
  void Clear();
  std::span<const std::string> Lines() const { return lines_; }

  // All lines, each followed by CR LF.
  std::string Text() const;
  // Replaces the lines by the text split at CR LF, LF or CR; a final line break adds no line.
  void SetText(std::string_view text);

  // Called after a line was added or replaced (with its index) and after the whole list was
  // replaced or cleared (with -1). Controls that keep a selection in the list set it, since a
  // real list control loses its selection when the selected line or the whole list is replaced.
  std::function<void(int index)> OnChange;

 private:
  void Changed(int index) {
    if (OnChange) OnChange(index);
  }

  std::vector<std::string> lines_;
};

// An item of a TCollection (a list-view column, a status-bar panel).
class TCollectionItem : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }
};

// A list of items of one class owned by a control and published as one property ("Columns",
// "Panels"). Items are reached by position.
class TCollection : public TPersistent {
 public:
  TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Item i (0-based); raises Exception outside 0..Count()-1.
  TCollectionItem& Items(int index) const;
  void Clear() { items_.clear(); }

 protected:
  // Appends an item; derived collections add items of their own class through it.
  template <class T>
  T& AddItem() {
    items_.push_back(std::make_unique<T>());
    return static_cast<T&>(*items_.back());
  }

 private:
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// A component: a named object that owns other components. Owned components are kept in
// creation order and destroyed with their owner. Published: Name, Tag.
class TComponent : public TPersistent {
 public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ~TComponent() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& Class() const override { return StaticClass(); }

  const std::string& Name() const { return name_; }
  // Raises Exception when the owner already owns another component of that name (without
  // case); an empty name is always accepted.
  void SetName(std::string_view name);
  int32_t Tag = 0;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Owned component i (0-based, creation order); raises Exception outside the bounds.
  TComponent& Components(int index) const;
  // The owned component of that name (without case), or nullptr. Does not search deeper.
  TComponent* FindComponent(std::string_view name) const;

  // Takes ownership of a component and appends it. Raises Exception when its name is taken
  // (the component is then destroyed). Returns the component.
  TComponent& InsertComponent(std::unique_ptr<TComponent> component);
  // Creates a component of type T owned by this one, named name.
  template <class T, class... Args>
  T& Create(std::string_view name, Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    component->SetName(name);
    T& ref = *component;
    InsertComponent(std::move(component));
    return ref;
  }
  // Releases an owned component to the caller; nullptr when this component does not own it.
  std::unique_ptr<TComponent> RemoveComponent(TComponent& component);

  // Creation from a form's resource: between BeginLoading() and Loaded() a component only
  // records values that need the other components of the form (the language controller's
  // Active); Loaded(), called once every component exists, applies them. Overrides call the
  // inherited Loaded() first.
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  virtual void Loaded() { loading_ = false; }

 private:
  void CheckNameFree(std::string_view name, const TComponent* except) const;

  bool loading_ = false;
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
};

}  // namespace tessary
