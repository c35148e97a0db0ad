#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/date_time.h"

namespace tessary {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

// Type codes of the automation layer; the numbers are those the system's callers test
// (a small integer is 2, an integer 3, a byte 17, and so on).
enum class VarType : uint16_t {
  kEmpty = 0,
  kNull = 1,
  kSmallInt = 2,
  kInteger = 3,
  kSingle = 4,
  kDouble = 5,
  kCurrency = 6,
  kDate = 7,
  kString = 8,
  kDispatch = 9,
  kBoolean = 11,
  kByte = 17,
  kInt64 = 20,
  kArray = 0x2000,  // array of Variants
};

// Fixed-point money: the value times 10,000.
struct Currency {
  int64_t scaled = 0;
  friend bool operator==(Currency, Currency) = default;
};

class VarArray;

// A copyable value with automation semantics: empty, null, numbers, dates, 8-bit text,
// late-bound objects and arrays with bounds. Copying an array copies its elements; objects
// are shared. Texts are bytes in the code page of the installation.
class Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(uint8_t v) : v_(v) {}
  Variant(int64_t v) : v_(v) {}
  Variant(float v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(bool v) : v_(v) {}
  Variant(Currency v) : v_(v) {}
  Variant(DateTime v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(ObjectPtr v);
  Variant(VarArray v);

  Variant(const Variant& other) = default;
  Variant(Variant&&) noexcept = default;
  // other may be an element of this Variant's own array.
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant() = default;

  static Variant Null();
  // A one-dimensional array indexed from 0 holding the given elements.
  static Variant ArrayOf(std::initializer_list<Variant> items);
  static Variant ArrayOf(std::vector<Variant> items);
  // A one-dimensional array of empty elements with bounds [low, high].
  static Variant CreateArray(int low, int high);

  VarType Type() const;
  bool IsEmpty() const { return v_.index() == 0; }
  bool IsNull() const { return std::holds_alternative<NullTag>(v_); }
  bool IsEmptyOrNull() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return std::holds_alternative<ArrayBox>(v_); }
  bool IsObject() const { return std::holds_alternative<ObjectPtr>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  // Integer, floating-point, currency and byte kinds (not boolean, not date).
  bool IsNumeric() const;

  // The platform's Variant-to-text conversion: empty and null give "", numbers their
  // shortest decimal form, booleans "True"/"False", dates the default date-time text.
  // Objects and arrays cannot be converted and raise VariantError.
  std::string ToText() const;
  std::optional<std::string> TryToText() const;
  // Appends ToText() to out, without a text of its own for numbers; raises as ToText does.
  void AppendText(std::string& out) const;

  int32_t ToInt() const;
  std::optional<int32_t> TryToInt() const;
  int64_t ToInt64() const;
  std::optional<int64_t> TryToInt64() const;
  double ToDouble() const;
  std::optional<double> TryToDouble() const;
  bool ToBool() const;
  DateTime ToDate() const;
  std::optional<DateTime> TryToDate() const;
  Currency ToCurrency() const;

  // The held text, without conversion. Requires IsText().
  const std::string& Text() const;
  // The held object; raises VariantError when none is held.
  const ObjectPtr& AsObject() const;
  // The held array; raises VariantError when the Variant is not an array.
  const VarArray& Array() const;
  VarArray& Array();

  // One-dimensional element access with the array's own bounds.
  const Variant& operator[](int index) const;
  Variant& operator[](int index);
  int LowBound(int dim = 1) const;
  int HighBound(int dim = 1) const;
  int DimCount() const;

  // Comparison with automation rules: numbers (and texts that read as numbers against
  // numbers) compare by value, texts by bytes; empty equals empty, null equals only null.
  bool Equals(const Variant& other) const;

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) = default;
  };
  // Owns the elements; copying copies them.
  struct ArrayBox {
    std::unique_ptr<VarArray> p;
    explicit ArrayBox(std::unique_ptr<VarArray> array) : p(std::move(array)) {}
    ArrayBox(const ArrayBox& other);
    ArrayBox(ArrayBox&&) noexcept = default;
    ArrayBox& operator=(const ArrayBox& other);
    ArrayBox& operator=(ArrayBox&&) noexcept = default;
    ~ArrayBox();
  };
  using Storage = std::variant<std::monostate, NullTag, int16_t, int32_t, uint8_t, int64_t, float,
                               double, bool, Currency, DateTime, std::string, ObjectPtr, ArrayBox>;
  Storage v_;
};

struct ArrayBound {
  int low = 0;
  int high = -1;
  int Count() const { return high - low + 1; }
};

// The elements of an array Variant. The first dimension varies fastest, as in the
// automation layer, so a two-dimensional table [0..1, 0..n] stores its columns in order.
class VarArray {
 public:
  explicit VarArray(std::vector<ArrayBound> bounds);

  int DimCount() const { return static_cast<int>(bounds_.size()); }
  // dim counts from 1.
  ArrayBound Bound(int dim) const;
  int Count() const { return static_cast<int>(items_.size()); }

  // Element by one index per dimension; raises VariantError outside the bounds.
  const Variant& At(std::span<const int> index) const;
  Variant& At(std::span<const int> index);
  const Variant& At(std::initializer_list<int> index) const;
  Variant& At(std::initializer_list<int> index);

  // Changes the high bound of the last dimension, keeping the elements that remain.
  void Redim(int high);

  std::span<Variant> Items() { return items_; }
  std::span<const Variant> Items() const { return items_; }

 private:
  size_t Offset(std::span<const int> index) const;
  std::vector<ArrayBound> bounds_;
  std::vector<Variant> items_;
};

// How deep arrays nest in v: 0 for a value, 1 for an array of values, 2 for an array holding
// arrays, and so on; counted up to limit + 1 at most, so the walk itself stays shallow. Copying
// and freeing a Variant descend once per level: code that takes Variants from outside checks
// this first.
int NestingDepth(const Variant& v, int limit);
// The deepest nesting of arrays the system takes from outside (run parameters, JSON): far more
// than any of its arrays needs, far less than would exhaust the stack.
inline constexpr int kMaxArrayNesting = 32;

// Name of a type as the conversion errors spell it ("String", "Integer", ...).
std::string_view VarTypeName(VarType type);

}  // namespace tessary
