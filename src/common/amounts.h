#pragma once

// The amount calculator of receivable documents: document and local amounts and taxes
// recomputed from a taxable base by the tax rule, each rounded to the decimals of its currency.

#include <array>

#include "platform/variant.h"

namespace tessary {

// Positions in the input array of CalculateAmounts.
enum AmountInput {
  kTaxableBase,       // B: amount plus tax for tax kind "1", else the amount
  kTaxRate,           // R, for example 0.05
  kExchangeRate,      // X: local units per document unit
  kDocumentDecimals,  // c: amount decimals of the document currency
  kLocalDecimals,     // d: amount decimals of the local currency
  kTaxKind,           // "1" tax included, "2" tax added, anything else no tax
  kDocumentCurrency,
  kLocalCurrency,
  kAmountInputs
};

// Positions in the result of CalculateAmounts.
enum AmountOutput { kDocumentAmount, kDocumentTax, kLocalAmount, kLocalTax };

// v reduced to 15 significant digits, moved by 1e-12 away from zero (zero moves down), then
// rounded to decimals places: so a half is rounded away from zero also where the binary form of
// v lies just below it.
double RoundAmount(double v, int decimals);

// The four amounts from inputs, a one-dimensional array of kAmountInputs values (numbers, or
// texts that read as numbers, as the table says). A divisor 1 + R of 0 counts as 1. With the
// two currencies equal the local amounts are the document amounts; otherwise they come from
// L = RoundAmount(B * X, d) by the same tax rule. Fewer than kAmountInputs values give four
// zeros.
std::array<double, 4> CalculateAmounts(const Variant& inputs);

}  // namespace tessary
