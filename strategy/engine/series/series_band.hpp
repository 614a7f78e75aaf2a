// A banded linear system, solved by elimination without pivoting.
//
// The series' system I - Q^T (Q the sessions' moves between live bankrolls) is
// column diagonally dominant: a column's off-diagonal entries add up to at most
// its diagonal, since a session leaves a bankroll with probability one at most.
// Elimination without pivoting is stable on such a matrix and keeps the band,
// so the solve takes rows x lower x upper steps in rows x (lower + upper + 1) cells.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/exact/exact_ticker.hpp"

namespace velloran::exact {

class BandMatrix {
 public:
  /// An n x n matrix of zeros with `lower` diagonals below the main one and
  /// `upper` above, its cells cleared between polls of the ticker.
  BandMatrix(std::size_t n, std::size_t lower, std::size_t upper, Ticker& ticker);

  /// Adds v to the entry at (row, col), which must lie within the band.
  void add(std::size_t row, std::size_t col, double v) { cells_[cell(row, col)] += v; }

  /// Solves A x = b; b becomes x and the matrix its factors.
  void solve(std::vector<double>& b, Ticker& ticker);

 private:
  std::size_t cell(std::size_t row, std::size_t col) const {
    return row * width_ + (col + lower_ - row);
  }

  std::size_t n_, lower_, upper_, width_;
  std::vector<double> cells_;
};

}  // namespace velloran::exact
