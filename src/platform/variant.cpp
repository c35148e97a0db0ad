/*
 * Implements Variant, a tagged value whose std::variant alternatives map by index to VarType, and
 * VarArray, a multi-dimensional array of Variants. Conversions come in pairs: each TryTo method
 * returns nullopt when the value cannot convert, and the matching To method throws VariantError
 * with a message from ConversionError. Numbers become text through FloatChars, which uses the
 * shortest round-trip digits when it can and writes exponents in the platform's form. Narrowing to
 * integers rounds half to even. Arrays sit behind ArrayBox, which deep-copies, and store their
 * elements with the first dimension varying fastest.
 */
#include "platform/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/ascii.h"
#include "platform/exception.h"

namespace tessary {
namespace {

// Example message: "Could not convert variant of type (String) into type (Double)".
[[noreturn]] void ConversionError(VarType from, std::string_view to) {
  throw VariantError("Could not convert variant of type (" + std::string(VarTypeName(from)) +
                     ") into type (" + std::string(to) + ")");
}

// Accepts an optional leading '+', which from_chars rejects on its own, and requires the whole
// trimmed text to be consumed: "1.5x" fails and " +2e3 " gives 2000.
std::optional<double> ParseDouble(std::string_view text) {
  const std::string_view s = TrimBlanks(text);
  if (s.empty()) return std::nullopt;
  double value = 0;
  const char* begin = s.data();
  if (*begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Rounds half to even, as the automation layer does when it narrows a number to an integer.
std::optional<int64_t> RoundToInt64(double v) {
  // 9.2e18 is below 2^63 (about 9.223e18), so the cast cannot overflow. nearbyint in the default
  // rounding mode gives 2 for 2.5 and 4 for 3.5.
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::nearbyint(v));
}

// Room for the longest text FloatChars writes ("-4.94065645841247E-324" and the like).
constexpr size_t kFloatChars = 40;

// Writes "%.*g" of the number -digits- x 10^exponent (digits: its significant digits, the first
// one before the point, without trailing zeros, no more than precision of them) with the
// platform's exponent form to out; returns where the text ends.
char* GeneralChars(bool negative, std::string_view digits, int exponent, int precision, char* out) {
  const auto put = [&out](std::string_view part) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  };
  if (negative) *out++ = '-';
  // Exponent form is used when the exponent is below -4 or at least the precision: digits "15"
  // with exponent -7 give "1.5E-7".
  if (exponent < -4 || exponent >= precision) {
    *out++ = digits[0];
    if (digits.size() > 1) {
      *out++ = '.';
      put(digits.substr(1));
    }
    *out++ = 'E';
    if (exponent < 0) *out++ = '-';
    // Eight bytes is ample, since a double's decimal exponent has at most three digits.
    return std::to_chars(out, out + 8, exponent < 0 ? -exponent : exponent).ptr;
  }
  // Digits "5" with exponent -3 give "0.005": the leading "0." and then two zeros.
  if (exponent < 0) {
    put("0.");
    for (int i = -exponent - 1; i > 0; --i) *out++ = '0';
    put(digits);
    return out;
  }
  // Digits "125" with exponent 1 give "12.5"; digits "1" with exponent 2 are padded to "100".
  const size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    put(digits);
    for (size_t i = digits.size(); i < whole; ++i) *out++ = '0';
    return out;
  }
  put(digits.substr(0, whole));
  *out++ = '.';
  put(digits.substr(whole));
  return out;
}

// Writes "%.*g" of v with the exponent written as the platform does ("1E20", "1.5E-7") to out
// (kFloatChars of room); returns the length.
size_t FloatChars(double v, int digits, char* out) {
  const auto put = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return text.size();
  };
  if (std::isnan(v)) return put("NAN");
  if (std::isinf(v)) return put(v > 0 ? "INF" : "-INF");
  char buf[64];
  // The shortest digits that read back as v. When there are no more of them than "%.*g" keeps,
  // they are exactly the digits it writes: v lies within half a unit in its last binary place
  // of them, far less than half a unit of the last decimal digit kept. (Not so for subnormal
  // numbers, whose binary places are few.) Most values take this path; the others go through
  // the slower conversion with a precision.
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  const size_t e = text.find('e');
  char significant[32];
  size_t count = 0;
  // Keeps only the digits before 'e', dropping the sign and the point: "-1.25e+02" gives "125".
  for (char c : text.substr(0, e)) {
    if (c >= '0' && c <= '9') significant[count++] = c;
  }
  // Zero counts as normal; to_chars writes it as one digit with exponent 0, which prints "0", or
  // "-0" for negative zero.
  const bool normal = v == 0 || std::fabs(v) >= std::numeric_limits<double>::min();
  if (normal && static_cast<int>(count) <= digits) {
    int exponent = 0;
    // Steps over 'e' and any '+', leaving a '-' for from_chars to read.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), end, exponent);
    return static_cast<size_t>(
        GeneralChars(std::signbit(v), std::string_view(significant, count), exponent, digits, out) -
        out);
  }
  // The general format with a precision is "%.*g" in the "C" locale.
  end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits).ptr;
  const std::string_view s(buf, static_cast<size_t>(end - buf));
  const size_t at = s.find('e');
  if (at == std::string_view::npos) return put(s);
  // "1.5e-07" -> "1.5E-7": no plus sign, no leading zeros in the exponent.
  size_t length = put(s.substr(0, at));
  out[length++] = 'E';
  std::string_view exp = s.substr(at + 1);
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    if (exp[0] == '-') out[length++] = '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  std::memcpy(out + length, exp.data(), exp.size());
  return length + exp.size();
}

std::string FloatText(double v, int digits) {
  char text[kFloatChars];
  return std::string(text, FloatChars(v, digits, text));
}

// scaled is the value times 10000. The magnitude is taken in unsigned arithmetic so that the most
// negative value negates without overflow. For example, -12345 gives whole part 1 and fraction
// 2345, which print as "-1.2345".
std::string CurrencyText(Currency c) {
  const bool neg = c.scaled < 0;
  const uint64_t mag = neg ? 0 - static_cast<uint64_t>(c.scaled) : static_cast<uint64_t>(c.scaled);
  std::string s = std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    // Pads the fraction to four digits before trailing zeros are cut: 50 becomes "0050" and then
    // "005", giving "x.005"; 5000 gives ".5".
    std::snprintf(buf, sizeof buf, "%.4llu", static_cast<unsigned long long>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return neg ? "-" + s : s;
}

}  // namespace

// These names appear in conversion messages; any value outside the enum reads "Unknown".
std::string_view VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty:
      return "Empty";
    case VarType::kNull:
      return "Null";
    case VarType::kSmallInt:
      return "Smallint";
    case VarType::kInteger:
      return "Integer";
    case VarType::kSingle:
      return "Single";
    case VarType::kDouble:
      return "Double";
    case VarType::kCurrency:
      return "Currency";
    case VarType::kDate:
      return "Date";
    case VarType::kString:
      return "String";
    case VarType::kDispatch:
      return "Dispatch";
    case VarType::kBoolean:
      return "Boolean";
    case VarType::kByte:
      return "Byte";
    case VarType::kInt64:
      return "Int64";
    case VarType::kArray:
      return "Array Variant";
  }
  return "Unknown";
}

Variant::Variant(ObjectPtr v) : v_(std::move(v)) {}
Variant::Variant(VarArray v) : v_(ArrayBox(std::make_unique<VarArray>(std::move(v)))) {}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  if (v_.index() == other.v_.index() && !IsArray()) {
    v_ = other.v_;  // in place: a text keeps its buffer
  } else {
    *this = Variant(other);  // copied before the old value goes, which may hold other
  }
  return *this;
}

// Copying a Variant that holds an array copies every element, so two Variants never share one
// VarArray.
Variant::ArrayBox::ArrayBox(const ArrayBox& other) : p(std::make_unique<VarArray>(*other.p)) {}

Variant::ArrayBox& Variant::ArrayBox::operator=(const ArrayBox& other) {
  // The copy is built before p releases its old array.
  p = std::make_unique<VarArray>(*other.p);
  return *this;
}

Variant::ArrayBox::~ArrayBox() = default;

// Counts levels of arrays inside arrays: a non-array gives 0 and an array without array elements
// gives 1. The scan stops once the depth found exceeds limit, so the result is at most limit+1 and
// callers can test for "> limit". For example, ArrayOf({ArrayOf({1})}) gives 2.
int NestingDepth(const Variant& v, int limit) {
  if (!v.IsArray()) return 0;
  int deepest = 1;
  if (limit <= 0) return deepest;
  for (const Variant& e : v.Array().Items()) {
    if (e.IsArray()) deepest = std::max(deepest, 1 + NestingDepth(e, limit - 1));
    if (deepest > limit) break;
  }
  return deepest;
}

Variant Variant::Null() {
  Variant v;
  v.v_ = NullTag{};
  return v;
}

Variant Variant::ArrayOf(std::initializer_list<Variant> items) {
  return ArrayOf(std::vector<Variant>(items));
}

Variant Variant::ArrayOf(std::vector<Variant> items) {
  // The single dimension runs from 0 to size-1, so an empty list gives the bound {0, -1}.
  VarArray a({ArrayBound{0, static_cast<int>(items.size()) - 1}});
  for (size_t i = 0; i < items.size(); ++i) a.Items()[i] = std::move(items[i]);
  return Variant(std::move(a));
}

Variant Variant::CreateArray(int low, int high) {
  return Variant(VarArray({ArrayBound{low, high}}));
}

VarType Variant::Type() const {
  // Indexed by v_.index(), so this order must match the order of v_'s alternatives, or every type
  // test reads the wrong type.
  static constexpr VarType kTypes[] = {
      VarType::kEmpty, VarType::kNull,   VarType::kSmallInt, VarType::kInteger, VarType::kByte,
      VarType::kInt64, VarType::kSingle, VarType::kDouble,   VarType::kBoolean, VarType::kCurrency,
      VarType::kDate,  VarType::kString, VarType::kDispatch, VarType::kArray};
  return kTypes[v_.index()];
}

bool Variant::IsNumeric() const {
  switch (Type()) {
    case VarType::kSmallInt:
    case VarType::kInteger:
    case VarType::kByte:
    case VarType::kInt64:
    case VarType::kSingle:
    case VarType::kDouble:
    case VarType::kCurrency:
      return true;
    default:
      return false;
  }
}

// Empty and Null become the empty string, Singles keep 7 significant digits and Doubles 15.
// Objects and arrays have no text, which ToText turns into an error.
std::optional<std::string> Variant::TryToText() const {
  switch (Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      return std::string();
    case VarType::kSmallInt:
      return std::to_string(std::get<int16_t>(v_));
    case VarType::kInteger:
      return std::to_string(std::get<int32_t>(v_));
    case VarType::kByte:
      return std::to_string(std::get<uint8_t>(v_));
    case VarType::kInt64:
      return std::to_string(std::get<int64_t>(v_));
    case VarType::kSingle:
      return FloatText(std::get<float>(v_), 7);
    case VarType::kDouble:
      return FloatText(std::get<double>(v_), 15);
    case VarType::kBoolean:
      return std::string(std::get<bool>(v_) ? "True" : "False");
    case VarType::kCurrency:
      return CurrencyText(std::get<Currency>(v_));
    case VarType::kDate:
      return DateTimeToText(std::get<DateTime>(v_));
    case VarType::kString:
      return std::get<std::string>(v_);
    case VarType::kDispatch:
    case VarType::kArray:
      return std::nullopt;
  }
  return std::nullopt;
}

// Produces the same text as TryToText, but writes numbers and strings straight onto out without a
// temporary string; the remaining types go through ToText, which throws for objects and arrays.
void Variant::AppendText(std::string& out) const {
  char text[kFloatChars];
  const auto append_integer = [&](int64_t v) {
    out.append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, v).ptr - text));
  };
  switch (Type()) {
    case VarType::kEmpty:
    case VarType::kNull:
      return;
    case VarType::kSmallInt:
      return append_integer(std::get<int16_t>(v_));
    case VarType::kInteger:
      return append_integer(std::get<int32_t>(v_));
    case VarType::kByte:
      return append_integer(std::get<uint8_t>(v_));
    case VarType::kInt64:
      return append_integer(std::get<int64_t>(v_));
    case VarType::kSingle:
      out.append(text, FloatChars(std::get<float>(v_), 7, text));
      return;
    case VarType::kDouble:
      out.append(text, FloatChars(std::get<double>(v_), 15, text));
      return;
    case VarType::kString:
      out += std::get<std::string>(v_);
      return;
    default:
      out += ToText();
  }
}

std::string Variant::ToText() const {
  if (auto t = TryToText()) return *std::move(t);
  ConversionError(Type(), "String");
}

// Empty counts as 0, but Null falls to the default and has no number. True is -1.0, and a Currency
// scaled 12345 gives 1.2345.
std::optional<double> Variant::TryToDouble() const {
  switch (Type()) {
    case VarType::kEmpty:
      return 0.0;
    case VarType::kSmallInt:
      return std::get<int16_t>(v_);
    case VarType::kInteger:
      return std::get<int32_t>(v_);
    case VarType::kByte:
      return std::get<uint8_t>(v_);
    case VarType::kInt64:
      return static_cast<double>(std::get<int64_t>(v_));
    case VarType::kSingle:
      return std::get<float>(v_);
    case VarType::kDouble:
      return std::get<double>(v_);
    case VarType::kBoolean:
      return std::get<bool>(v_) ? -1.0 : 0.0;
    case VarType::kCurrency:
      return static_cast<double>(std::get<Currency>(v_).scaled) / 10000.0;
    case VarType::kDate:
      return std::get<DateTime>(v_).value;
    case VarType::kString:
      return ParseDouble(std::get<std::string>(v_));
    default:
      return std::nullopt;
  }
}

double Variant::ToDouble() const {
  if (auto d = TryToDouble()) return *d;
  ConversionError(Type(), "Double");
}

std::optional<int64_t> Variant::TryToInt64() const {
  switch (Type()) {
    case VarType::kSmallInt:
      return std::get<int16_t>(v_);
    case VarType::kInteger:
      return std::get<int32_t>(v_);
    case VarType::kByte:
      return std::get<uint8_t>(v_);
    case VarType::kInt64:
      return std::get<int64_t>(v_);
    case VarType::kCurrency: {
      // Currency narrows with round-half-even on its four decimals.
      const int64_t s = std::get<Currency>(v_).scaled;
      // Division truncates toward zero: 25000 gives q 2 and r 5000 and stays 2 because q is even,
      // 35000 becomes 4, and -35000 (q -3, r -5000) becomes -4.
      int64_t q = s / 10000, r = s % 10000;
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      return q;
    }
    // Integer text is parsed exactly first, so "9007199254740993" keeps a digit that a double
    // would lose. Other numeric text such as "2.5" goes through ParseDouble and rounds to 2.
    case VarType::kString: {
      const std::string_view s = TrimBlanks(std::get<std::string>(v_));
      int64_t value = 0;
      const char* begin = s.data();
      if (!s.empty() && *begin == '+') ++begin;
      const auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
      if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size()) return value;
      if (auto d = ParseDouble(s)) return RoundToInt64(*d);
      return std::nullopt;
    }
    default:
      // Empty gives 0, Boolean true gives -1, and Single, Double and Date values round half to
      // even; Null, objects and arrays give nullopt.
      if (auto d = TryToDouble()) return RoundToInt64(*d);
      return std::nullopt;
  }
}

int64_t Variant::ToInt64() const {
  if (auto i = TryToInt64()) return *i;
  ConversionError(Type(), "Int64");
}

std::optional<int32_t> Variant::TryToInt() const {
  const auto i = TryToInt64();
  // Out-of-range values fail instead of wrapping: "3000000000" gives nullopt, and ToInt throws.
  if (!i || *i < std::numeric_limits<int32_t>::min() || *i > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*i);
}

int32_t Variant::ToInt() const {
  if (auto i = TryToInt()) return *i;
  ConversionError(Type(), "Integer");
}

// Text matched by SameAscii against "true" or "false" is read as a word. Any other value must
// convert to a number, and nonzero is true: " 0 " gives false and "yes" throws.
bool Variant::ToBool() const {
  if (const bool* b = std::get_if<bool>(&v_)) return *b;
  if (IsText()) {
    const std::string_view s = TrimBlanks(Text());
    if (SameAscii(s, "true")) return true;
    if (SameAscii(s, "false")) return false;
  }
  if (auto d = TryToDouble()) return *d != 0.0;
  ConversionError(Type(), "Boolean");
}

// Numbers and Empty become a DateTime of that value, Empty giving 0. Boolean and Null give
// nullopt.
std::optional<DateTime> Variant::TryToDate() const {
  if (const DateTime* d = std::get_if<DateTime>(&v_)) return *d;
  if (IsText()) return TryParseDateTime(TrimBlanks(Text()));
  if (IsNumeric() || IsEmpty()) {
    if (auto d = TryToDouble()) return DateTime{*d};
  }
  return std::nullopt;
}

DateTime Variant::ToDate() const {
  if (auto d = TryToDate()) return *d;
  ConversionError(Type(), "Date");
}

Currency Variant::ToCurrency() const {
  if (const Currency* c = std::get_if<Currency>(&v_)) return *c;
  if (auto i = TryToInt64();
      i && Type() != VarType::kString && Type() != VarType::kSingle && Type() != VarType::kDouble) {
    return Currency{*i * 10000};
  }
  const double d = ToDouble();
  return Currency{static_cast<int64_t>(std::nearbyint(d * 10000.0))};
}

const std::string& Variant::Text() const {
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  ConversionError(Type(), "String");
}

const ObjectPtr& Variant::AsObject() const {
  // A Dispatch holding a null pointer is rejected like any other type.
  if (const auto* o = std::get_if<ObjectPtr>(&v_); o && *o) return *o;
  ConversionError(Type(), "Dispatch");
}

const VarArray& Variant::Array() const {
  if (const auto* a = std::get_if<ArrayBox>(&v_)) return *a->p;
  throw VariantError("Variant is not an array");
}

VarArray& Variant::Array() {
  if (auto* a = std::get_if<ArrayBox>(&v_)) return *a->p;
  throw VariantError("Variant is not an array");
}

// Takes a single index, so a multi-dimensional array throws a dimension mismatch.
const Variant& Variant::operator[](int index) const { return Array().At({index}); }
Variant& Variant::operator[](int index) { return Array().At({index}); }
int Variant::LowBound(int dim) const { return Array().Bound(dim).low; }
int Variant::HighBound(int dim) const { return Array().Bound(dim).high; }
// Non-arrays report 0 dimensions instead of throwing as LowBound does.
int Variant::DimCount() const { return IsArray() ? Array().DimCount() : 0; }

// Null equals only Null and Empty only Empty, and arrays and objects never compare equal, even to
// themselves. Two texts compare exactly. Otherwise both sides compare as numbers when both
// convert, so Integer 1 equals "1" and true equals -1. Failing that, their texts are compared.
bool Variant::Equals(const Variant& other) const {
  if (IsNull() || other.IsNull()) return IsNull() && other.IsNull();
  if (IsEmpty() || other.IsEmpty()) return IsEmpty() && other.IsEmpty();
  if (IsArray() || other.IsArray() || IsObject() || other.IsObject()) return false;
  if (IsText() && other.IsText()) return Text() == other.Text();
  const auto a = TryToDouble();
  const auto b = other.TryToDouble();
  if (a && b) return *a == *b;
  return TryToText() == other.TryToText();
}

VarArray::VarArray(std::vector<ArrayBound> bounds) : bounds_(std::move(bounds)) {
  size_t n = bounds_.empty() ? 0 : 1;
  // The element count is the product of the dimensions' counts, each clamped at zero; no bounds at
  // all gives zero elements.
  for (const ArrayBound& b : bounds_) n *= static_cast<size_t>(std::max(0, b.Count()));
  items_.resize(n);
}

ArrayBound VarArray::Bound(int dim) const {
  // Dimensions are numbered from 1.
  if (dim < 1 || dim > DimCount()) throw VariantError("Variant array dimension out of range");
  return bounds_[dim - 1];
}

size_t VarArray::Offset(std::span<const int> index) const {
  if (index.size() != bounds_.size()) throw VariantError("Variant array dimension mismatch");
  if (index.size() == 1) {
    // Most arrays have one dimension: the values of a statement, a row of settings.
    const ArrayBound b = bounds_[0];
    if (index[0] < b.low || index[0] > b.high) {
      throw VariantError("Variant or safe array index out of bounds");
    }
    return static_cast<size_t>(index[0] - b.low);
  }
  size_t offset = 0, stride = 1;
  for (size_t d = 0; d < bounds_.size(); ++d) {
    const ArrayBound b = bounds_[d];
    if (index[d] < b.low || index[d] > b.high) {
      throw VariantError("Variant or safe array index out of bounds");
    }
    // The first dimension varies fastest. With bounds 1..3 and 0..1, index {2, 1} gives (2-1)*1 +
    // (1-0)*3 = 4.
    offset += static_cast<size_t>(index[d] - b.low) * stride;
    stride *= static_cast<size_t>(b.Count());
  }
  return offset;
}

const Variant& VarArray::At(std::span<const int> index) const { return items_[Offset(index)]; }
Variant& VarArray::At(std::span<const int> index) { return items_[Offset(index)]; }
const Variant& VarArray::At(std::initializer_list<int> index) const {
  return At(std::span<const int>(index.begin(), index.size()));
}
Variant& VarArray::At(std::initializer_list<int> index) {
  return At(std::span<const int>(index.begin(), index.size()));
}

void VarArray::Redim(int high) {
  if (bounds_.empty()) throw VariantError("Variant array has no dimension");
  // The last dimension varies slowest, so its elements are a suffix that can be cut or grown.
  size_t inner = 1;
  for (size_t d = 0; d + 1 < bounds_.size(); ++d) inner *= static_cast<size_t>(bounds_[d].Count());
  bounds_.back().high = high;
  // With bounds 0..2 by 0..1 there are 6 items; Redim(3) keeps those 6 and adds 6 empty ones, for
  // 12.
  items_.resize(inner * static_cast<size_t>(std::max(0, bounds_.back().Count())));
}

}  // namespace tessary
