#include "common/amounts.h"

#include <algorithm>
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

}  // namespace

double RoundAmount(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.14e", v);
  double reduced = std::strtod(text, nullptr);
  reduced += reduced > 0 ? 1e-12 : -1e-12;
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 15), reduced);
  return std::strtod(text, nullptr);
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
