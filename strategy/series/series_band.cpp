/*
 * Solves a banded linear system in place: forward elimination reduces the rows below each pivot,
 * then back substitution leaves the solution in b. Rows are never exchanged, so fill stays inside
 * the band but every pivot must be nonzero. The stored matrix is overwritten, so it must be
 * refilled before another solve.
 */
#include "series/series_band.hpp"

#include <algorithm>

namespace velloran::exact {

BandMatrix::BandMatrix(std::size_t n, std::size_t lower, std::size_t upper)
    : n_(n), lower_(lower), upper_(upper), width_(lower + upper + 1), cells_(n * width_, 0.0) {}

void BandMatrix::solve(std::vector<double>& b, Ticker& ticker) {
  for (std::size_t k = 0; k < n_; ++k) {
    const double pivot = cells_[cell(k, k)];
    const std::size_t last_row = std::min(n_ - 1, k + lower_);
    const std::size_t last_col = std::min(n_ - 1, k + upper_);
    ticker.tick((last_row - k + 1) * (last_col - k + 1));
    for (std::size_t row = k + 1; row <= last_row; ++row) {
      const double factor = cells_[cell(row, k)] / pivot;
      if (factor == 0.0) continue;
      double* target = &cells_[cell(row, k)];
      const double* source = &cells_[cell(k, k)];
      // Column k itself (c = 0) keeps its old value, since nothing later reads it.
      for (std::size_t c = 1; c <= last_col - k; ++c) target[c] -= factor * source[c];
      b[row] -= factor * b[k];
    }
  }
  for (std::size_t row = n_; row-- > 0;) {
    const std::size_t last_col = std::min(n_ - 1, row + upper_);
    double sum = b[row];
    const double* entries = &cells_[cell(row, row)];
    for (std::size_t c = 1; c <= last_col - row; ++c) sum -= entries[c] * b[row + c];
    b[row] = sum / entries[0];
  }
}

}  // namespace velloran::exact
