#pragma once
// Checks for the number flags of the roles, with messages a person can act on: a word where a
// number belongs is "not a number", a number past the range names the range as it is written in
// the help ("must be from 0.01 to 1000"), never as the largest double. The flag's own help text
// names its range.
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// Any number from `lowest` to `highest`, both included.
CLI::Validator NumberFrom(double lowest, double highest);
/// A whole number from `lowest` to `highest`, both included.
CLI::Validator WholeNumberFrom(long long lowest, long long highest);
/// Any whole number from 0 that 64 bits hold (a seed).
CLI::Validator AnyWholeNumber();

}  // namespace skiprock::app
