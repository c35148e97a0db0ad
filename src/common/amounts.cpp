#include "common/amounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/exception.h"

namespace tessary {
namespace {

// The number a value holds; a text that reads as none is an error naming it.
double Number(const Variant& v, std::string_view what) {
  if (const auto d = v.TryToDouble()) return *d;
  throw ConvertError("the amount calculator's " + std::string(what) + " \"" +
                     v.TryToText().value_or("?") + "\" is no number");
}

// Decimals of a currency; an empty text (no currency row) counts as none.
int Decimals(const Variant& v, std::string_view what) {
  if (v.IsEmptyOrNull() || (v.IsText() && v.Text().find_first_not_of(' ') == std::string::npos)) {
    return 0;
  }
  return static_cast<int>(Number(v, what));
}

// The tax of an amount that includes it, of an amount it is added to, or none.
double Tax(double base, double rate, const std::string& kind, int decimals) {
  if (kind == "1") {
    const double divisor = 1 + rate == 0 ? 1 : 1 + rate;
    return RoundAmount(base / divisor * rate, decimals);
  }
  if (kind == "2") return RoundAmount(base * rate, decimals);
  return 0;
}

// Adds one to the decimal digit at position at of digits, carrying to the left (a carry out of
// the first digit widens the text).
void AddOneAt(std::string& digits, size_t at) {
  for (size_t i = at + 1; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

double RoundAmount(double v, int decimals) {
  decimals = std::clamp(decimals, 0, 15);
  if (!std::isfinite(v)) return v;
  // 15 significant digits: "-d.dddddddddddddde+XX". From here on the digits are worked on as
  // decimal text, since a double cannot hold the 1e-12 step (nor an exact half) from about
  // 16,384 up.
  char text[64];
  std::snprintf(text, sizeof text, "%.14e", v);
  const bool negative = text[0] == '-';
  const char* p = text + (negative ? 1 : 0);
  std::string digits{p[0]};
  digits.append(p + 2, 14);
  const int exponent = std::atoi(p + 17);
  // Far beyond what an amount column holds: the step and the rounding change nothing.
  if (exponent > 40) return std::strtod(text, nullptr);

  // The value as a whole number of units of 10^-scale, so that the digits, the step and the
  // rounding digit all fit.
  const int scale = std::max({12, decimals + 1, 14 - exponent});
  std::string units = digits + std::string(scale - (14 - exponent), '0');
  // At least one whole digit before the 10^-scale places.
  if (units.size() <= static_cast<size_t>(scale)) units.insert(0, scale + 1 - units.size(), '0');
  const bool zero = units.find_first_not_of('0') == std::string::npos;
  // Zero moves down, so it takes the sign of a negative value.
  const bool below_zero = negative || zero;
  // The step of 1e-12 away from zero: add one unit at position 10^-12.
  AddOneAt(units, units.size() - 1 - (scale - 12));
  // Halves away from zero: the magnitude is rounded, the sign put back after.
  const size_t keep = units.size() - (scale - decimals);
  const bool up = units[keep] >= '5';
  units.resize(keep);
  if (up) AddOneAt(units, units.size() - 1);

  std::string out = below_zero ? "-" : "";
  out += units.substr(0, units.size() - decimals);
  if (decimals > 0) out += "." + units.substr(units.size() - decimals);
  return std::strtod(out.c_str(), nullptr);
}

std::array<double, 4> CalculateAmounts(const Variant& inputs) {
  if (!inputs.IsArray() || inputs.HighBound() - inputs.LowBound() + 1 < kAmountInputs) {
    return {0, 0, 0, 0};
  }
  const auto at = [&](AmountInput i) -> const Variant& { return inputs[inputs.LowBound() + i]; };
  const double base = Number(at(kTaxableBase), "taxable base");
  const double rate = Number(at(kTaxRate), "tax rate");
  const int c = Decimals(at(kDocumentDecimals), "document decimals");
  const int d = Decimals(at(kLocalDecimals), "local decimals");
  const std::string kind = at(kTaxKind).TryToText().value_or("");

  std::array<double, 4> out{};
  out[kDocumentTax] = Tax(base, rate, kind, c);
  out[kDocumentAmount] = RoundAmount(kind == "1" ? base - out[kDocumentTax] : base, c);
  if (at(kDocumentCurrency).TryToText() == at(kLocalCurrency).TryToText()) {
    out[kLocalAmount] = out[kDocumentAmount];
    out[kLocalTax] = out[kDocumentTax];
    return out;
  }
  const double local = RoundAmount(base * Number(at(kExchangeRate), "exchange rate"), d);
  out[kLocalTax] = Tax(local, rate, kind, d);
  out[kLocalAmount] = kind == "1" ? local - out[kLocalTax] : local;
  return out;
}

}  // namespace tessary
