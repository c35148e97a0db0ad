#pragma once

// The rounding adjustment of a receivable document: the line sums are compared with the amounts
// the tax rule gives for the document (common/amounts.h), and each difference is moved into
// the document's lines, largest line first. It runs only when the installation switches it on.

#include <string>

namespace tessary {

// The switch: key RoundingAdjustment of section [Sorv07] in the server configuration
// (TessaryS.ini) holding "1". Off when the key is missing or the configuration cannot be read.
bool RoundingAdjustmentOn();

// difference, without the noise of binary arithmetic below 1e-10 (0.1 + 0.2 - 0.3 is 0).
double CleanDifference(double difference);

// One step of moving a difference into a line: the line's new value and the difference left.
// The line takes all of it when the difference is not below the line's value or the line is
// at least as large as the difference (both without sign); otherwise the line becomes 0 and
// the difference shrinks by the line's value. A line of 0 cannot shrink it and takes it all,
// so that moving always ends.
struct MovedDifference {
  double line;
  double rest;
};
MovedDifference MoveDifference(double line, double difference);

}  // namespace tessary
